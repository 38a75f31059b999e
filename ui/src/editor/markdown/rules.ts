// The text rules of the Markdown views (hybrid and markup), free of the editor engine so that
// each one is a function of plain strings.
//
// | rule                 | input                              | result                            |
// |----------------------|------------------------------------|-----------------------------------|
// | toggleWrapper        | text, selection, "**" "*" "~~" ... | unwrap / remove around / wrap     |
// | headingEdits         | selected lines, level (0 = none)   | "#" prefix set, replaced, removed |
// | prefixEdits          | selected lines, "> " or "- "       | removed when all have it, else add|
// | numberedEdits        | selected lines                     | "n. " removed, or lines numbered  |
// | linkEdit             | selection, address                 | "[sel](address)"                  |
// | footnoteEdit         | whole text, selection, body        | "[^n]" + definition at the end    |
// | pageBreakEdit        | text around the caret              | the marker between blank lines    |
// | classifyLine         | one line                           | blank/heading/quote/list/paragraph|
// | ParagraphNumbering   | the document's lines               | cached running paragraph numbers  |
// | curlyQuote           | character before, typed quote      | opening or closing curly quote    |
// | enterInsert          | Shift held?                        | blank line or hard break          |
// | backspaceJoinLength  | two characters before the caret    | characters to delete (0: none)    |
// | pasteText            | {text, html}, markupPasteMode      | the Markdown to insert            |
// | hiddenNoteComment,   | note id and body / whole text      | the comment / the text with one   |
// | replaceNoteComment   |                                    | note's comment rewritten          |
// | occurrenceNumber,   | whole text, selection / selected   | k of "the k-th occurrence", and   |
// | plainQuote           | text                               | the quote of a note added here    |
// | findExcerpt          | whole text, excerpt                | exact range, else white space     |
// |                      |                                    | collapsed, mapped back            |
//
// Blank lines inside a multi-line selection take no part in the line prefix rules: a quote or a
// list over two paragraphs toggles the two paragraphs and leaves the blank line between them.
import type { MarkupPasteMode } from '../surface'

export interface Range {
  from: number
  to: number
}

export interface TextChange {
  from: number
  to: number
  insert: string
}

/** Changes in the coordinates of the input, and the selection afterwards (in the new text). */
export interface Edit {
  changes: TextChange[]
  selection: Range
}

// ---- wrappers ---------------------------------------------------------------------------------

export type Wrapper = '**' | '*' | '~~' | '`' | '=='

/** For "*", a star that is part of "**" does not count as the wrapper. */
function starAt(text: string, at: number): boolean {
  return text[at] === '*'
}

function selectionIsWrapped(sel: string, w: Wrapper): boolean {
  if (sel.length < 2 * w.length || !sel.startsWith(w) || !sel.endsWith(w)) return false
  if (w === '*') return !sel.startsWith('**') && !sel.endsWith('**')
  return true
}

function wrapperAround(text: string, { from, to }: Range, w: Wrapper): boolean {
  const n = w.length
  if (from < n || text.slice(from - n, from) !== w || text.slice(to, to + n) !== w) return false
  if (w === '*') return !starAt(text, from - 2) && !starAt(text, to + 1)
  return true
}

/** Toggles `w` around the selection `sel` of `text` (which may be a window of a larger text). */
export function toggleWrapper(text: string, sel: Range, w: Wrapper): Edit {
  const n = w.length
  const selected = text.slice(sel.from, sel.to)
  if (selectionIsWrapped(selected, w)) {
    return {
      changes: [{ from: sel.from, to: sel.to, insert: selected.slice(n, selected.length - n) }],
      selection: { from: sel.from, to: sel.to - 2 * n },
    }
  }
  if (wrapperAround(text, sel, w)) {
    return {
      changes: [
        { from: sel.from - n, to: sel.from, insert: '' },
        { from: sel.to, to: sel.to + n, insert: '' },
      ],
      selection: { from: sel.from - n, to: sel.to - n },
    }
  }
  if (sel.from === sel.to) {
    return {
      changes: [{ from: sel.from, to: sel.from, insert: w + w }],
      selection: { from: sel.from + n, to: sel.from + n },
    }
  }
  return {
    changes: [
      { from: sel.from, to: sel.from, insert: w },
      { from: sel.to, to: sel.to, insert: w },
    ],
    selection: { from: sel.from + n, to: sel.to + n },
  }
}

/** Whether the selection counts as wrapped by `w` (the menu's active state). */
export function isWrapped(text: string, sel: Range, w: Wrapper): boolean {
  return selectionIsWrapped(text.slice(sel.from, sel.to), w) || wrapperAround(text, sel, w)
}

// ---- line prefixes ----------------------------------------------------------------------------

/** Replace the first `remove` characters of a line by `insert`; null leaves the line alone. */
export type LineEdit = { remove: number; insert: string } | null

const isBlankLine = (line: string) => /^\s*$/.test(line)
const HEADING_PREFIX = /^(#{1,6})[ \t]+/
const NUMBER_PREFIX = /^\d+\. /

/** The lines a prefix rule works on: the non-blank ones, or all of them when all are blank. */
function participating(lines: string[]): boolean[] {
  const nonBlank = lines.map((line) => !isBlankLine(line))
  return nonBlank.some(Boolean) ? nonBlank : lines.map(() => true)
}

/** Level 0: paragraph (prefix removed); 1..6: that heading, removed where the line has it. */
export function headingEdits(lines: string[], level: number): LineEdit[] {
  const take = participating(lines)
  return lines.map((line, i) => {
    if (!take[i]) return null
    const m = HEADING_PREFIX.exec(line)
    const current = m ? m[1].length : 0
    const remove = m ? m[0].length : 0
    if (level === 0 || current === level) return current ? { remove, insert: '' } : null
    return { remove, insert: '#'.repeat(level) + ' ' }
  })
}

export function prefixEdits(lines: string[], prefix: string): LineEdit[] {
  const take = participating(lines)
  const all = lines.every((line, i) => !take[i] || line.startsWith(prefix))
  return lines.map((line, i) => {
    if (!take[i]) return null
    if (all) return { remove: prefix.length, insert: '' }
    return line.startsWith(prefix) ? null : { remove: 0, insert: prefix }
  })
}

export function numberedEdits(lines: string[]): LineEdit[] {
  const take = participating(lines)
  const all = lines.every((line, i) => !take[i] || NUMBER_PREFIX.test(line))
  let n = 0
  return lines.map((line, i) => {
    if (!take[i]) return null
    const remove = NUMBER_PREFIX.exec(line)?.[0].length ?? 0
    return all ? { remove, insert: '' } : { remove, insert: `${++n}. ` }
  })
}

export function applyLineEdits(lines: string[], edits: LineEdit[]): string[] {
  return lines.map((line, i) => {
    const e = edits[i]
    return e ? e.insert + line.slice(e.remove) : line
  })
}

/** The heading level a line has (0: none). */
export function headingLevel(line: string): number {
  return HEADING_PREFIX.exec(line)?.[1].length ?? 0
}

/** Whether every participating line has the prefix (the menu's active state). */
export function allHavePrefix(lines: string[], prefix: string | RegExp): boolean {
  const take = participating(lines)
  const has = (line: string) =>
    typeof prefix === 'string' ? line.startsWith(prefix) : prefix.test(line)
  return lines.every((line, i) => !take[i] || has(line))
}

export const NUMBERED_PREFIX = NUMBER_PREFIX

// ---- link, footnote, page break ---------------------------------------------------------------

export function linkEdit(text: string, sel: Range, address: string): Edit {
  const insert = `[${text.slice(sel.from, sel.to)}](${address})`
  const end = sel.from + insert.length
  return { changes: [{ from: sel.from, to: sel.to, insert }], selection: { from: end, to: end } }
}

/** One more than the highest number of the numeric footnote references; 1 when none. */
export function nextFootnoteNumber(text: string): number {
  let highest = 0
  for (const m of text.matchAll(/\[\^(\d+)\]/g)) highest = Math.max(highest, Number(m[1]))
  return highest + 1
}

/** The separator that makes `before` end in a blank line ('' at the start of the text). */
function blankLineAfter(before: string): string {
  if (before === '' || before.endsWith('\n\n')) return ''
  return before.endsWith('\n') ? '\n' : '\n\n'
}

function blankLineBefore(after: string): string {
  if (after === '' || after.startsWith('\n\n')) return ''
  return after.startsWith('\n') ? '\n' : '\n\n'
}

/** "[^n]" after the selection, and the definition after a blank line at the end; null: no body. */
export function footnoteEdit(text: string, sel: Range, body: string): Edit | null {
  const trimmed = body.trim()
  if (!trimmed) return null
  const label = `[^${nextFootnoteNumber(text)}]`
  const end = sel.to + label.length
  return {
    changes: [
      { from: sel.to, to: sel.to, insert: label },
      { from: text.length, to: text.length, insert: `${blankLineAfter(text)}${label}: ${trimmed}` },
    ],
    selection: { from: end, to: end },
  }
}

export const PAGE_BREAK = '<!-- wrendle-page-break -->'

/**
 * The page break marker at `at`, standing between blank lines: `before` and `after` are the
 * text on either side (two characters are enough); only the line feeds missing are added.
 */
export function pageBreakEdit(before: string, after: string, at: number): Edit {
  const insert = blankLineAfter(before) + PAGE_BREAK + blankLineBefore(after)
  const end = at + insert.length
  return { changes: [{ from: at, to: at, insert }], selection: { from: end, to: end } }
}

// ---- line classes and paragraph numbers -------------------------------------------------------

export type LineKind = 'blank' | 'heading' | 'quote' | 'list' | 'paragraph'

export interface LineClass {
  kind: LineKind
  level: number // heading level, 0 otherwise
}

const QUOTE_START = /^[ \t]*>/
const LIST_START = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]/

export function classifyLine(line: string): LineClass {
  if (isBlankLine(line)) return { kind: 'blank', level: 0 }
  const level = headingLevel(line)
  if (level) return { kind: 'heading', level }
  if (QUOTE_START.test(line)) return { kind: 'quote', level: 0 }
  if (LIST_START.test(line)) return { kind: 'list', level: 0 }
  return { kind: 'paragraph', level: 0 }
}

/** Paragraph lines and headings of levels 1 to 3 carry a paragraph number. */
export function isNumbered({ kind, level }: LineClass): boolean {
  return kind === 'paragraph' || (kind === 'heading' && level <= 3)
}

/** The classes of a line; the blank line holding the caret is shown as a paragraph line. */
export function lineClasses(c: LineClass, holdsCaret: boolean): string {
  switch (c.kind) {
    case 'blank':
      return holdsCaret ? 'cm-md-paragraph' : 'cm-md-blank'
    case 'heading':
      return `cm-md-heading cm-md-heading-${c.level}`
    case 'quote':
      return 'cm-md-quote'
    case 'list':
      return 'cm-md-list'
    case 'paragraph':
      return 'cm-md-paragraph'
  }
}

/** What the numbering reads of a document: CodeMirror's `Text` has this shape. */
export interface LineSource {
  readonly lines: number
  line(n: number): { text: string }
}

/**
 * Running paragraph numbers, cached per line and extended only as far as a caller asks: after
 * an edit, `invalidateFrom(line)` drops the cache from the first changed line on, so a keystroke
 * costs the lines between that line and the ones on screen, never a scan of the document.
 */
export class ParagraphNumbering {
  // counts[i]: numbered lines among lines 1..i (counts[0] = 0); valid for i < counts.length.
  private counts: number[] = [0]

  invalidateFrom(line: number): void {
    if (line < this.counts.length) this.counts.length = Math.max(1, line)
  }

  /** The number of line `n` (1-based), or 0 when the line carries none. */
  numberOf(doc: LineSource, n: number): number {
    const counts = this.counts
    for (let i = counts.length; i <= n; i++) {
      counts.push(counts[i - 1] + (isNumbered(classifyLine(doc.line(i).text)) ? 1 : 0))
    }
    return counts[n] > counts[n - 1] ? counts[n] : 0
  }

  /** How many lines are cached (for tests of the invalidation). */
  get cachedLines(): number {
    return this.counts.length - 1
  }
}

// ---- typing -----------------------------------------------------------------------------------

const OPENING_CONTEXT = /[\s([{<"'“”‘’«»„—–]/

/** The curly quote for a typed straight one, given the character before it ('' at the start). */
export function curlyQuote(before: string, quote: '"' | "'"): string {
  const opening = before === '' || OPENING_CONTEXT.test(before.slice(-1))
  if (quote === '"') return opening ? '“' : '”'
  return opening ? '‘' : '’'
}

export const BLANK_LINE = '\n\n'
export const HARD_BREAK = '  \n'

/** Enter inserts a blank line, Shift with Enter a hard break. */
export function enterInsert(shift: boolean): string {
  return shift ? HARD_BREAK : BLANK_LINE
}

/**
 * Backspace at the start of a line that follows an empty line removes the empty line and joins
 * the line to the text before it: the number of characters to delete before the caret, given
 * the (up to) two characters before it; 0 when the rule does not apply.
 */
export function backspaceJoinLength(before: string): number {
  if (before.endsWith('\n\n')) return 2
  return before === '\n' ? 1 : 0
}

// ---- paste ------------------------------------------------------------------------------------

const MARKDOWN_SIGNS: RegExp[] = [
  /^#{1,6}[ \t]/m, // heading
  /^[ \t]*(?:[-*+]|\d+[.)])[ \t]/m, // list item
  /^[ \t]*>/m, // quote
  /^[ \t]*(?:```|~~~)/m, // code fence
  /^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/m, // thematic rule
  /\*\*[^*\n]+\*\*/, // strong
  /(?:^|[^*])\*[^*\s][^*\n]*\*(?!\*)/, // emphasis
  /~~[^~\n]+~~/, // strike
  /`[^`\n]+`/, // code
  /\[[^\]\n]+\]\([^)\n]+\)/, // link
]

export function looksLikeMarkdown(text: string): boolean {
  return MARKDOWN_SIGNS.some((sign) => sign.test(text))
}

const SENTENCE_END = /[.!?…:;)"'»”’][ \t]*$/
const HAS_BLANK_LINE = /\n[ \t]*\n/

/** Blocks separated by blank lines, each as its trimmed non-blank lines. */
function blocksOf(text: string): string[][] {
  const blocks: string[][] = []
  let block: string[] = []
  for (const line of text.split('\n')) {
    if (isBlankLine(line)) {
      if (block.length) blocks.push(block)
      block = []
    } else {
      block.push(line.trim())
    }
  }
  if (block.length) blocks.push(block)
  return blocks
}

function withHardBreaks(text: string): string {
  return blocksOf(text)
    .map((lines) => lines.join(HARD_BREAK))
    .join(BLANK_LINE)
}

const INLINE_TAGS = new Set(
  'a abbr b bdi bdo br cite code data del dfn em font i img ins kbd label mark q s samp small span strong sub sup time u var'.split(
    ' ',
  ),
)
const SKIPPED_TAGS = new Set(['script', 'style', 'meta', 'link', 'title', 'template', 'head'])
const BREAK = '\u0000'

function collectText(node: Node, out: string[]): void {
  if (node.nodeType === Node.TEXT_NODE) {
    out.push(node.textContent ?? '')
  } else if (node.nodeType === Node.ELEMENT_NODE) {
    const tag = (node as Element).tagName.toLowerCase()
    if (tag === 'br') out.push(BREAK)
    else if (!SKIPPED_TAGS.has(tag)) node.childNodes.forEach((child) => collectText(child, out))
  }
}

function paragraphText(parts: string[]): string {
  return parts
    .join('')
    .split(BREAK)
    .map((line) => line.replace(/\s+/g, ' ').trim())
    .filter(Boolean)
    .join(HARD_BREAK)
}

/**
 * The paragraphs of clipboard HTML: each top-level element's text, white space collapsed and
 * `br` as hard breaks. Neighbouring top-level inline content (text, spans, bold...) is one
 * paragraph, since a copied part of a line arrives as such a run.
 */
export function htmlParagraphs(html: string): string[] {
  const body = new DOMParser().parseFromString(html, 'text/html').body
  const paragraphs: string[] = []
  let inline: string[] = []
  const flush = () => {
    const text = paragraphText(inline)
    if (text) paragraphs.push(text)
    inline = []
  }
  body.childNodes.forEach((node) => {
    const isInline =
      node.nodeType === Node.TEXT_NODE ||
      (node.nodeType === Node.ELEMENT_NODE && INLINE_TAGS.has(node.nodeName.toLowerCase()))
    if (isInline) {
      collectText(node, inline)
      return
    }
    flush()
    collectText(node, inline)
    flush()
  })
  flush()
  return paragraphs
}

export interface ClipboardContent {
  text: string
  html: string | null
}

/** What a paste inserts into a Markdown view under `markupPasteMode`. */
export function pasteText({ text: raw, html }: ClipboardContent, mode: MarkupPasteMode): string {
  const text = raw.replace(/\r\n?/g, '\n')
  if (mode === 'paragraphs') {
    return text
      .split('\n')
      .filter((line) => !isBlankLine(line))
      .map((line) => line.trim())
      .join(BLANK_LINE)
  }
  if (mode === 'line-breaks') return withHardBreaks(text)

  const inner = text.replace(/^(?:[ \t]*\n)+|(?:\n[ \t]*)+$/g, '')
  const blankLines = HAS_BLANK_LINE.test(inner)
  if (!blankLines && html) {
    const paragraphs = htmlParagraphs(html)
    if (paragraphs.length) return paragraphs.join(BLANK_LINE)
  }
  if (looksLikeMarkdown(text)) return text
  if (blankLines) return withHardBreaks(inner)
  const lines = inner.split('\n').map((line) => line.trim())
  if (lines.length <= 1) return text
  const ending = lines.filter((line) => SENTENCE_END.test(line)).length
  return ending >= 0.6 * lines.length ? lines.join(BLANK_LINE) : lines.join(' ')
}

// ---- hidden notes -----------------------------------------------------------------------------

const NOTE_ID_CHAR = /[A-Za-z0-9_-]/

/** `<!-- wrendle-note:ID BODY -->` with the body's white space collapsed and "-->" escaped. */
export function hiddenNoteComment(id: string, body: string): string {
  const text = body
    .replace(/[ \t\n\r\f\v]+/g, ' ')
    .trim()
    .replace(/-->/g, '--&gt;')
  return `<!-- wrendle-note:${id} ${text} -->`
}

/** A hidden note comment on one line; group 1 is the note's id. */
export const NOTE_COMMENT = /<!--[ \t]*wrendle-note:([A-Za-z0-9_-]*).*?-->/g

/** The range of note `id`'s comment: from its "<!--" to the next "-->"; null when absent. */
export function findNoteComment(text: string, id: string): Range | null {
  const marker = 'wrendle-note:' + id
  for (let open = text.indexOf('<!--'); open >= 0; open = text.indexOf('<!--', open + 4)) {
    let p = open + 4
    while (text[p] === ' ' || text[p] === '\t') p++
    if (!text.startsWith(marker, p)) continue
    const after = p + marker.length
    if (after < text.length && NOTE_ID_CHAR.test(text[after])) continue
    const close = text.indexOf('-->', after)
    return close < 0 ? null : { from: open, to: close + 3 }
  }
  return null
}

/** The text with note `id`'s comment rewritten for `body`; null when the comment is absent. */
export function replaceNoteComment(text: string, id: string, body: string): string | null {
  const range = findNoteComment(text, id)
  if (!range) return null
  return text.slice(0, range.from) + hiddenNoteComment(id, body) + text.slice(range.to)
}

/** Which occurrence of its own text the selection is (1-based), counting from the start. */
export function occurrenceNumber(text: string, sel: Range): number {
  const selected = text.slice(sel.from, sel.to)
  if (!selected) return 1
  let k = 1
  for (let at = text.indexOf(selected); at >= 0 && at < sel.from;) {
    k++
    at = text.indexOf(selected, at + selected.length)
  }
  return k
}

/** Selected Markdown reduced to its words: the quote of a note added in a Markdown view. */
export function plainQuote(selected: string): string {
  return selected
    .replace(/\*\*(.+?)\*\*/gs, '$1')
    .replace(/~~(.+?)~~/gs, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\*([^*\s](?:[^*]*[^*\s])?)\*/g, '$1')
    .trim()
}

// ---- reveal -----------------------------------------------------------------------------------

/** The first match of `excerpt`: exact, else with white space runs collapsed to one blank. */
export function findExcerpt(text: string, excerpt: string): Range | null {
  if (!excerpt) return null
  const exact = text.indexOf(excerpt)
  if (exact >= 0) return { from: exact, to: exact + excerpt.length }
  const wanted = excerpt.replace(/\s+/g, ' ').trim()
  if (!wanted) return null
  // The collapsed text, with the source offset of each of its characters.
  let collapsed = ''
  const offsets: number[] = []
  for (let i = 0; i < text.length; i++) {
    if (/\s/.test(text[i])) {
      if (collapsed.endsWith(' ')) continue
      collapsed += ' '
    } else {
      collapsed += text[i]
    }
    offsets.push(i)
  }
  const at = collapsed.indexOf(wanted)
  if (at < 0) return null
  return { from: offsets[at], to: offsets[at + wanted.length - 1] + 1 }
}

// ---- applying an edit (tests and callers holding plain text) ----------------------------------

export function applyEdit(text: string, edit: Edit): string {
  let out = ''
  let copied = 0
  for (const c of [...edit.changes].sort((a, b) => a.from - b.from)) {
    out += text.slice(copied, c.from) + c.insert
    copied = c.to
  }
  return out + text.slice(copied)
}
