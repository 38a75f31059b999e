import { describe, expect, it } from 'vitest'
import { countText } from './counting'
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
