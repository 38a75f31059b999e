// The Markdown views (hybrid and markup) and the text rules the shell and tests share with them.
export { createHybridSurface, createMarkupSurface } from './markdown_surface'
export {
  classifyLine,
  findExcerpt,
  findNoteComment,
  hiddenNoteComment,
  htmlParagraphs,
  looksLikeMarkdown,
  occurrenceNumber,
  plainQuote,
  pasteText,
  replaceNoteComment,
  type ClipboardContent,
} from './rules'
