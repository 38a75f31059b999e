// Live counting for the status line: words are the word-like segments of a Unicode word
// segmentation, characters the grapheme clusters without line breaks — the same rules the
// native content library applies with ICU.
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
