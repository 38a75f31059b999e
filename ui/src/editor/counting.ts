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
 *
 * A whole new text (a large paste, a view switch of a long chapter) is counted by `start` a
 * slice at a time: segmenting a megabyte takes seconds, so the caller runs `step` in tasks of
 * its own with a time budget each. A job left unfinished for a newer text leaves it the lines it
 * counted.
 */
export class TextCounter {
  private lines_ = new Map<string, LineCounts>()
  private joins_ = new Map<string, boolean>()
  private started_: CountJob | null = null

  count(text: string): TextCounts {
    return this.start(text).step(Infinity)!
  }

  /** A count of `text` to run by `step`; the counter keeps its lines once it is finished. */
  start(text: string): CountJob {
    const before = this.started_
    const job = new CountJob(
      text,
      (line) => this.lines_.get(line) ?? before?.counted(line),
      (pair) => this.joins_.get(pair) ?? before?.joined(pair),
      (lines, joins) => {
        this.lines_ = lines
        this.joins_ = joins
        if (this.started_ === job) this.started_ = null
      },
    )
    this.started_ = job
    return job
  }
}

/** How many lines a job counts between two looks at the clock. */
const kLinesPerCheck = 32

export class CountJob {
  private readonly lines_: string[]
  private next_ = new Map<string, LineCounts>()
  private nextJoins_ = new Map<string, boolean>()
  private index_ = 0
  private words_ = 0
  private characters_ = 0
  private previous_: LineCounts | null = null
  private result_: TextCounts | null = null

  constructor(
    text: string,
    private readonly known_: (line: string) => LineCounts | undefined,
    private readonly knownJoin_: (pair: string) => boolean | undefined,
    private readonly finish_: (lines: Map<string, LineCounts>, joins: Map<string, boolean>) => void,
  ) {
    const trimmed = text.trim()
    this.lines_ = trimmed ? trimmed.split('\n') : []
  }

  counted(line: string): LineCounts | undefined {
    return this.next_.get(line) ?? this.known_(line)
  }

  joined(pair: string): boolean | undefined {
    return this.nextJoins_.get(pair) ?? this.knownJoin_(pair)
  }

  /** Counts lines until `deadline` (a `performance.now()` time); the counts once all are done. */
  step(deadline: number): TextCounts | null {
    if (this.result_) return this.result_
    const lines = this.lines_
    const first = this.index_
    while (this.index_ < lines.length) {
      const done = this.index_ - first
      if (done > 0 && done % kLinesPerCheck === 0 && performance.now() > deadline) return null
      const line = lines[this.index_++]
      if (line === '' || line === '\r') continue
      const counts = this.counted(line) ?? countLine(line)
      this.next_.set(line, counts)
      this.words_ += counts.words
      this.characters_ += counts.characters
      if (counts.characters === 0) continue
      if (this.previous_) {
        const pair = `${this.previous_.last}\n${counts.first}`
        const joined = this.joined(pair) ?? joins(this.previous_.last, counts.first)
        this.nextJoins_.set(pair, joined)
        if (joined) this.characters_--
      }
      this.previous_ = counts
    }
    this.result_ = { words: this.words_, characters: this.characters_ }
    this.finish_(this.next_, this.nextJoins_)
    return this.result_
  }
}
