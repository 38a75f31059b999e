// Notes as the shell handles them: the prompts' texts, and the hidden note comment of the
// Markdown views that "Edit note" rewrites in place.
import type { AskRequest } from '../../editor/surface'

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

/** `<!-- wrendle-note:id text -->` with "-->" escaped and white space runs made one blank. */
export function noteComment(id: string, body: string): string {
  const text = body.replaceAll('-->', '--&gt;').replace(/\s+/g, ' ').trim()
  return `<!-- wrendle-note:${id} ${text} -->`
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

/** The source with the comment of note `id` rewritten; null when the source has none. */
export function replaceNoteComment(source: string, id: string, body: string): string | null {
  const pattern = new RegExp(`<!--\\s*wrendle-note:${escapeRegExp(id)}(?![\\w-])[\\s\\S]*?-->`)
  const match = pattern.exec(source)
  if (!match) return null
  return (
    source.slice(0, match.index) +
    noteComment(id, body) +
    source.slice(match.index + match[0].length)
  )
}
