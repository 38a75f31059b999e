// Live counting for the status line: words are the word-like segments of a Unicode word
// segmentation, characters the grapheme clusters without line breaks — the same rules the
// native content library applies with ICU. `TextCounter` gives the same counts while the text
// changes a little at a time: it keeps each line's counts and segments only the lines it has not
// seen, so a keystroke in a long chapter costs one line's segmentation, not the chapter's.
export interface TextCounts {
  words: number
  characters: number
}

const wordFallback = /[\p{L}\p{N}]+(?:['\u2019-][\p{L}\p{N}]+)*/gu

let wordSegmenter: Intl.Segmenter | null | undefined
let graphemeSegmenter: Intl.Segmenter | null | undefined

function segmenter(granularity: 'word' | 'grapheme'): Intl.Segmenter | null {
  if (typeof Intl === 'undefined' || typeof Intl.Segmenter !== 'function') return null
  if (granularity === 'word') {
    wordSegmenter ??= new Intl.Segmenter(undefined, { granularity })
    return wordSegmenter
  }
  graphemeSegmenter ??= new Intl.Segmenter(undefined, { granularity })
  return graphemeSegmenter
}

export function countText(text: string): TextCounts {
  const trimmed = text.trim()
  if (!trimmed) return { words: 0, characters: 0 }
  const words = segmenter('word')
  const graphemes = segmenter('grapheme')
  const withoutBreaks = trimmed.replace(/[\r\n]/g, '')
  let wordCount = 0
  if (words) {
    for (const segment of words.segment(trimmed)) {
      if (segment.isWordLike) wordCount++
    }
  } else {
    wordCount = trimmed.match(wordFallback)?.length ?? 0
  }
  let characters = 0
  if (graphemes) {
    const iterator = graphemes.segment(withoutBreaks)[Symbol.iterator]()
    while (!iterator.next().done) characters++
  } else {
    characters = withoutBreaks.length
  }
  return { words: wordCount, characters }
}

interface LineCounts extends TextCounts {
  /** The first and last grapheme clusters: joining lines may merge the two into one cluster. */
  first: string
  last: string
}

/** A line's counts: words as written, characters without carriage returns. */
function countLine(raw: string): LineCounts {
  const line = raw.replace(/\r/g, '')
  const words = segmenter('word')
  const graphemes = segmenter('grapheme')
  let wordCount = 0
  if (words) {
    for (const segment of words.segment(raw)) {
      if (segment.isWordLike) wordCount++
    }
  } else {
    wordCount = raw.match(wordFallback)?.length ?? 0
  }
  if (!graphemes) {
    return { words: wordCount, characters: line.length, first: line[0], last: line.at(-1)! }
  }
  let characters = 0
  let first = ''
  let last = ''
  for (const { segment } of graphemes.segment(line)) {
    if (characters === 0) first = segment
    last = segment
    characters++
  }
  return { words: wordCount, characters, first, last }
}

/** Whether the end of one line and the start of the next form one cluster once joined. */
function joins(last: string, first: string): boolean {
  const graphemes = segmenter('grapheme')
  if (!graphemes) return false
  const iterator = graphemes.segment(last + first)[Symbol.iterator]()
  iterator.next()
  return iterator.next().done === true
}

/**
 * `countText` over a text that changes a little at a time. Lines break words and the counted
 * characters leave line breaks out, so the counts are the sums of the lines' counts, less one
 * character wherever two lines' clusters merge once joined (a line starting with a combining
 * mark). Only the lines of the last text are kept.
 */
export class TextCounter {
  private lines_ = new Map<string, LineCounts>()
  private joins_ = new Map<string, boolean>()

  count(text: string): TextCounts {
    const trimmed = text.trim()
    const next = new Map<string, LineCounts>()
    const nextJoins = new Map<string, boolean>()
    let words = 0
    let characters = 0
    let previous: LineCounts | null = null
    for (const line of trimmed ? trimmed.split('\n') : []) {
      if (line === '' || line === '\r') continue
      const counts = next.get(line) ?? this.lines_.get(line) ?? countLine(line)
      next.set(line, counts)
      words += counts.words
      characters += counts.characters
      if (counts.characters === 0) continue
      if (previous) {
        const pair = `${previous.last}\n${counts.first}`
        const joined =
          nextJoins.get(pair) ?? this.joins_.get(pair) ?? joins(previous.last, counts.first)
        nextJoins.set(pair, joined)
        if (joined) characters--
      }
      previous = counts
    }
    this.lines_ = next
    this.joins_ = nextJoins
    return { words, characters }
  }
}
