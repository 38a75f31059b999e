// Notes as the shell asks for them: the prompts' texts in the page's language.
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
