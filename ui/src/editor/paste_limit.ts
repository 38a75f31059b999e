// The largest paste the views take in. Above it a paste is refused whole (the author is told):
// a clipboard of several megabytes is a whole manuscript or an export gone wrong, and parsing it
// would hold the window. The size is counted in UTF-16 units of the larger of the clipboard's
// plain text and its HTML, the form a view would parse; a 5 MB paste of either still goes in.
export const kPasteLimit = 5 * 1024 * 1024
// The formatted view draws and lays out every block it holds: a megabyte goes in (a part at a
// time) in well under a second of held page, a few megabytes take tens of seconds however they
// are cut. It takes 1 MB; the Markdown views, which draw only what is on screen, take 5 MB.
export const kFormattedPasteLimit = 1024 * 1024

/** The clipboard's flavours a view reads. */
export interface ClipboardSize {
  text: string
  html?: string | null
}

/** The paste's size when it is above `limit`; null when it may go in. */
export function oversizedPaste({ text, html }: ClipboardSize, limit = kPasteLimit): number | null {
  const size = Math.max(text.length, html?.length ?? 0)
  return size > limit ? size : null
}

/** `oversizedPaste` of a paste event's clipboard data. */
export function oversizedTransfer(
  data: Pick<DataTransfer, 'getData'> | null,
  limit = kPasteLimit,
): number | null {
  if (!data) return null
  const clip = { text: data.getData('text/plain'), html: data.getData('text/html') }
  return oversizedPaste(clip, limit)
}
