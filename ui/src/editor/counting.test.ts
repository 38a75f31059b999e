import { describe, expect, it, vi } from 'vitest'
import { countText, TextCounter } from './counting'
import { testdata } from './fixtures'

interface Vector {
  label: string
  text: string
  words: number
  chars: number
}

// The same vectors run against the native counting over ICU.
describe('status line counting', () => {
  const vectors = JSON.parse(testdata('counting.json')) as Vector[]
  for (const v of vectors) {
    it(v.label, () => {
      expect(countText(v.text)).toEqual({ words: v.words, characters: v.chars })
    })
  }
})

describe('counting a text that changes', () => {
  const vectors = JSON.parse(testdata('counting.json')) as Vector[]
  const joined = vectors.map((v) => v.text).join('\n')

  // Each text is counted after the one before it, so every step reuses the lines it kept.
  const steps: { label: string; text: string }[] = [
    ...vectors.map((v) => ({ label: v.label, text: v.text })),
    { label: 'all vectors as lines', text: joined },
    { label: 'one line changed', text: joined.replace('don\u2019t', 'do not') },
    { label: 'a line starting with a combining mark', text: 'cafe\n\u0301 and more' },
    { label: 'a flag split over two lines', text: 'x \ud83c\uddeb\n\ud83c\uddf7 y' },
    { label: 'an emoji joined over a line break', text: '\ud83d\udc68\u200d\n\ud83d\udc69 ok' },
    { label: 'the same line twice', text: 'same words\nsame words\n\nsame words' },
    { label: 'carriage returns only between', text: 'a\r\n\r\nb\rc' },
    { label: 'back to empty', text: '' },
  ]
  it('gives the counts of counting the whole text', () => {
    const counter = new TextCounter()
    for (const step of steps) {
      expect(counter.count(step.text), step.label).toEqual(countText(step.text))
    }
  })

  it('segments only the lines it has not counted before', () => {
    const counter = new TextCounter()
    const lines = Array.from({ length: 200 }, (_, i) => `Line ${i} of a long chapter.`)
    counter.count(lines.join('\n\n'))
    const segment = vi.spyOn(Intl.Segmenter.prototype, 'segment')
    lines[120] = 'Line 120 of a long chapter, now longer.'
    expect(counter.count(lines.join('\n\n'))).toEqual(countText(lines.join('\n\n')))
    // The changed line once per granularity and its two neighbour joins; countText's own calls
    // for the expectation come after.
    const byCounter = segment.mock.calls.length - 2
    segment.mockRestore()
    expect(byCounter).toBeLessThanOrEqual(4)
  })

  describe('a slice at a time', () => {
    const lines = Array.from({ length: 200 }, (_, i) => `Line ${i} of a long chapter.`)
    const text = lines.join('\n')
    /** Steps `job` with a deadline already passed until it finishes; answers the steps taken. */
    const drain = (job: ReturnType<TextCounter['start']>) => {
      let steps = 1
      while (!job.step(-Infinity)) steps++
      return { steps, counts: job.step(-Infinity) }
    }

    it('gives the counts of counting the whole text, over several steps', () => {
      const { steps, counts } = drain(new TextCounter().start(text))
      expect(counts).toEqual(countText(text))
      expect(steps).toBeGreaterThan(1)
    })

    it('lets a newer text reuse the lines an unfinished count segmented', () => {
      const counter = new TextCounter()
      const first = counter.start(text)
      for (let i = 0; i < 3; i++) first.step(-Infinity) // 96 of the 200 lines
      const segment = vi.spyOn(Intl.Segmenter.prototype, 'segment')
      const changed = text + '\nOne more line.'
      const counts = drain(counter.start(changed)).counts
      const byCounter = segment.mock.calls.length
      segment.mockRestore()
      expect(counts).toEqual(countText(changed))
      // Each new line once per granularity plus its join: 105 new lines at most, not 201.
      expect(byCounter).toBeLessThanOrEqual(3 * 105)
    })
  })
})
