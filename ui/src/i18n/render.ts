import type { CompiledMessage, MessageItem } from './compile'

export type MessageValues = Readonly<Record<string, string | number | undefined>>

/** A rendered message: text runs, and the numbered inline tags that wrap some of them. */
export type Token = { text: string } | { open: string } | { close: string } | { empty: string }

const TAG = /<(\d+)>|<\/(\d+)>|<(\d+)\s*\/>/g

const plurals = new Map<string, Intl.PluralRules>()
const ordinals = new Map<string, Intl.PluralRules>()
const numbers = new Map<string, Intl.NumberFormat>()

function cached<T>(map: Map<string, T>, locale: string, make: () => T): T {
  let value = map.get(locale)
  if (!value) {
    value = make()
    map.set(locale, value)
  }
  return value
}

/** Walks a compiled message with its values in the given language. */
export function renderTokens(
  message: CompiledMessage,
  values: MessageValues,
  locale: string,
): Token[] {
  const tokens: Token[] = []
  walk(message, values, locale, undefined, tokens)
  return tokens
}

/** The message as plain text: values inserted, inline tags dropped with their words kept. */
export function renderText(
  message: CompiledMessage,
  values: MessageValues,
  locale: string,
): string {
  let text = ''
  for (const token of renderTokens(message, values, locale)) {
    if ('text' in token) text += token.text
  }
  return text
}

function walk(
  message: CompiledMessage,
  values: MessageValues,
  locale: string,
  pluralValue: number | undefined,
  out: Token[],
) {
  if (typeof message === 'string') {
    literal(message, out)
    return
  }
  for (const item of message) walkItem(item, values, locale, pluralValue, out)
}

function walkItem(
  item: MessageItem,
  values: MessageValues,
  locale: string,
  pluralValue: number | undefined,
  out: Token[],
) {
  if (typeof item === 'string') {
    if (item === '#' && pluralValue !== undefined) {
      const format = cached(numbers, locale, () => new Intl.NumberFormat(locale))
      out.push({ text: format.format(pluralValue) })
    } else {
      literal(item, out)
    }
    return
  }
  const [name, kind, branches] = item
  const value = values[name]
  if (kind === undefined || branches === undefined) {
    // A value is text, never markup: it is never searched for tags.
    if (value !== undefined) out.push({ text: String(value) })
    return
  }
  if (kind === 'select') {
    const key = value === undefined ? 'other' : String(value)
    walk(branches[key] ?? branches.other, values, locale, pluralValue, out)
    return
  }
  const n = Number(value)
  const rules =
    kind === 'plural'
      ? cached(plurals, locale, () => new Intl.PluralRules(locale))
      : cached(ordinals, locale, () => new Intl.PluralRules(locale, { type: 'ordinal' }))
  const branch = branches[`=${n}`] ?? branches[rules.select(n)] ?? branches.other
  walk(branch, values, locale, n, out)
}

function literal(text: string, out: Token[]) {
  let last = 0
  for (const match of text.matchAll(TAG)) {
    if (match.index > last) out.push({ text: text.slice(last, match.index) })
    if (match[1] !== undefined) out.push({ open: match[1] })
    else if (match[2] !== undefined) out.push({ close: match[2] })
    else out.push({ empty: match[3] })
    last = match.index + match[0].length
  }
  if (last < text.length) out.push({ text: text.slice(last) })
}
