import { describe, expect, it } from 'vitest'
import { kFormattedPasteLimit, kPasteLimit, oversizedPaste, oversizedTransfer } from './paste_limit'

const chars = (n: number) => 'x'.repeat(n)

describe('paste limit', () => {
  it('takes a paste up to the limit in either flavour and refuses one above it', () => {
    const rows: Array<[string, { text: string; html?: string | null }, number | null]> = [
      ['5 MB of text', { text: chars(kPasteLimit) }, null],
      ['5 MB of HTML', { text: 'short', html: chars(kPasteLimit) }, null],
      ['text one above', { text: chars(kPasteLimit + 1), html: null }, kPasteLimit + 1],
      [
        'HTML above, text small',
        { text: 'short', html: chars(kPasteLimit + 10) },
        kPasteLimit + 10,
      ],
    ]
    for (const [name, clip, refused] of rows) {
      expect(oversizedPaste(clip), name).toBe(refused)
    }
  })

  it("holds a view's own limit", () => {
    const clip = { text: chars(kFormattedPasteLimit + 1) }
    expect(oversizedPaste(clip, kFormattedPasteLimit)).toBe(kFormattedPasteLimit + 1)
    expect(oversizedPaste(clip)).toBeNull()
  })

  it('reads both flavours of a paste event', () => {
    const data = (flavours: Record<string, string>) => ({
      getData: (t: string) => flavours[t] ?? '',
    })
    expect(oversizedTransfer(data({ 'text/html': chars(kPasteLimit + 1) }))).toBe(kPasteLimit + 1)
    expect(oversizedTransfer(data({ 'text/plain': 'fine' }))).toBeNull()
    expect(oversizedTransfer(null)).toBeNull()
  })
})
