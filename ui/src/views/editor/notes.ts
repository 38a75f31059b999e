// Notes as the shell asks for them: the prompts' texts in the page's language, and adding a note
// on a selection of the hybrid view's source.
import { hiddenNoteComment, occurrenceNumber, plainQuote } from '../../editor/markdown'
import type { AskRequest, EditorSurface, SourceRange } from '../../editor/surface'

type Translate = (source: string) => string

/** The prompts the views ask, by their source texts, in the page's language. */
export function promptTexts(t: Translate): Record<string, string> {
  return {
    Link: t('Link'),
    'Link URL': t('Link URL'),
    Footnote: t('Footnote'),
    'Footnote text': t('Footnote text'),
    'Hidden note': t('Hidden note'),
    'Add a hidden note for this passage': t('Add a hidden note for this passage'),
    'Edit note': t('Edit note'),
    'Note text': t('Note text'),
  }
}

export const addNoteRequest: AskRequest = {
  title: 'Hidden note',
  placeholder: 'Add a hidden note for this passage',
  value: '',
}

export const editNoteRequest = (body: string): AskRequest => ({
  title: 'Edit note',
  placeholder: 'Note text',
  value: body,
})

/** What adding a note in the hybrid view needs of the shell. */
export interface SourceNoteShell {
  ask: (request: AskRequest) => Promise<string | null>
  /** Sends an intent for the open document (its id added). */
  fire: (name: string, args: Record<string, unknown>) => Promise<unknown>
  /** Whether `surface` is still the one shown (no switch or close while the core worked). */
  shown: (surface: EditorSurface) => boolean
}

/**
 * "Add note" in the hybrid view: the selection of the source is the k-th occurrence of its text;
 * the core anchors it in the tree parsed from the current source and creates the note (or tells
 * the author it could not), then the hidden note comment goes in right after the selection.
 */
export async function addSourceNote(surface: EditorSurface, shell: SourceNoteShell) {
  const range = surface.sourceSelection()
  const before = surface.getContent()
  if (!range || range.from === range.to || before.kind !== 'markdown') return
  const selected = before.text.slice(range.from, range.to)
  const occurrence = occurrenceNumber(before.text, range)
  const body = (await shell.ask(addNoteRequest))?.trim() ?? ''
  if (body === '' || !shell.shown(surface)) return
  const source = surface.getContent()
  if (source.kind !== 'markdown') return
  const args = { markdown: source.text, selected, occurrence, quote: plainQuote(selected), body }
  let id: unknown
  try {
    id = ((await shell.fire('editor.addNote', args)) as { id?: unknown } | null)?.id
  } catch {
    return // the core reported why (an unanchored selection) or logged it
  }
  const now = surface.getContent()
  if (typeof id !== 'string' || !shell.shown(surface) || now.kind !== 'markdown') return
  const at = relocate(now.text, range, selected, occurrence)
  if (at) surface.insertAfterSource(at, ' ' + hiddenNoteComment(id, body))
}

/** The author's selection in the source as it is now: where it was, else its k-th occurrence. */
export function relocate(
  text: string,
  range: SourceRange,
  selected: string,
  occurrence: number,
): SourceRange | null {
  if (text.slice(range.from, range.to) === selected) return range
  let at = -1
  for (let k = 0; k < occurrence; k++) {
    at = text.indexOf(selected, k === 0 ? 0 : at + selected.length)
    if (at < 0) return null
  }
  return { from: at, to: at + selected.length }
}
