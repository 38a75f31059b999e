// Catalog sources are written in ICU MessageFormat; the build compiles each entry once into the
// form the renderer walks, so nothing is parsed while the page draws.
//
// Compiled form:
//   a plain string, or a list of items:
//     'literal text'                          text as is (inline tags such as <0>…</0> included)
//     ['name']                                the value of `name`
//     ['name', 'plural', { one: …, other: … }] branches by the language's plural rules
//     ['name', 'selectordinal', { … }]         the same with the ordinal rules
//     ['name', 'select', { key: …, other: … }] branches by the value itself
//     '#'                                     inside a plural branch: the number, formatted
// Quoting: '' is an apostrophe; a quote before { } # starts quoted text up to the next quote.

export type CompiledMessage = string | MessageItem[]
export type MessageItem =
  | string
  | [string]
  | [string, 'plural' | 'selectordinal' | 'select', Record<string, CompiledMessage>]

export class MessageSyntaxError extends Error {}

export function compileMessage(source: string): CompiledMessage {
  const parser = new Parser(source)
  const items = parser.message(false)
  if (parser.pos < source.length) parser.fail('unexpected "}"')
  return items.length === 0
    ? ''
    : items.length === 1 && typeof items[0] === 'string' && items[0] !== '#'
      ? items[0]
      : items
}

class Parser {
  pos = 0
  constructor(private readonly src: string) {}

  fail(what: string): never {
    throw new MessageSyntaxError(`${what} at ${this.pos} in "${this.src}"`)
  }

  // Items up to the end of the text or the "}" that closes a branch.
  message(inPlural: boolean): MessageItem[] {
    const items: MessageItem[] = []
    let text = ''
    const flush = () => {
      if (text) items.push(text)
      text = ''
    }
    while (this.pos < this.src.length) {
      const ch = this.src[this.pos]
      if (ch === '}') break
      if (ch === '{') {
        flush()
        items.push(this.argument())
      } else if (ch === '#' && inPlural) {
        flush()
        items.push('#')
        this.pos++
      } else if (ch === "'") {
        text += this.quoted(inPlural)
      } else {
        text += ch
        this.pos++
      }
    }
    flush()
    return items
  }

  quoted(inPlural: boolean): string {
    const next = this.src[this.pos + 1]
    if (next === "'") {
      this.pos += 2
      return "'"
    }
    if (next !== '{' && next !== '}' && !(next === '#' && inPlural)) {
      this.pos++
      return "'"
    }
    const end = this.src.indexOf("'", this.pos + 1)
    if (end < 0) this.fail('unclosed quote')
    const text = this.src.slice(this.pos + 1, end)
    this.pos = end + 1
    return text
  }

  argument(): MessageItem {
    this.pos++ // {
    const name = this.word()
    if (!name) this.fail('argument name expected')
    this.space()
    if (this.src[this.pos] === '}') {
      this.pos++
      return [name]
    }
    if (this.src[this.pos] !== ',') this.fail('"," or "}" expected')
    this.pos++
    this.space()
    const kind = this.word()
    if (kind !== 'plural' && kind !== 'select' && kind !== 'selectordinal') {
      this.fail(`unknown argument type "${kind}"`)
    }
    this.space()
    if (this.src[this.pos] !== ',') this.fail('"," expected')
    this.pos++
    const branches: Record<string, CompiledMessage> = {}
    for (;;) {
      this.space()
      if (this.src[this.pos] === '}') break
      const key = this.word()
      if (!key) this.fail('branch key expected')
      this.space()
      if (this.src[this.pos] !== '{') this.fail('"{" expected')
      this.pos++
      const items = this.message(kind !== 'select')
      if (this.src[this.pos] !== '}') this.fail('unclosed branch')
      this.pos++
      branches[key] =
        items.length === 1 && items[0] !== '#' && typeof items[0] === 'string' ? items[0] : items
    }
    this.pos++ // }
    if (!('other' in branches)) this.fail(`"${name}" has no "other" branch`)
    return [name, kind, branches]
  }

  word(): string {
    const match = /^=?[\p{L}\p{N}_-]+/u.exec(this.src.slice(this.pos))
    if (!match) return ''
    this.pos += match[0].length
    return match[0]
  }

  space() {
    while (/\s/.test(this.src[this.pos] ?? '')) this.pos++
  }
}
