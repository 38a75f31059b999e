// The formatted view's context menu as data: the shell draws it and dispatches its entries.
//
// | group       | entries (label = the English text, also the catalog key)   | dispatched by      |
// |-------------|-------------------------------------------------------------|--------------------|
// | clipboard   | Cut, Copy, Paste                                            | surface `run`      |
// | note        | Edit note (a caret inside a note), else Add note (disabled  | surface `run`      |
// |             | without a selection or with one inside a note)              | (calls back)       |
// | footnote    | Edit footnote (a reference selected), else Insert footnote  | surface `run`      |
// | page break  | Insert page break                                           | surface `run`      |
// | blocks      | Paragraph, Heading 1, Heading 2, Heading 3                  | surface `run`      |
// | marks       | Bold, Italic, Strikethrough, Code, Highlight, Link          | surface `run`      |
// | containers  | Quote, Bullet list, Numbered list                           | surface `run`      |
// | history     | Undo, Redo (enabled by the shell's history)                 | shell              |
// | assistant   | Scan selection (with a selection) or Scan, Ask about        | shell              |
// |             | selection (disabled without one), Ask Wrendle               |                    |
// | view        | Formatted (active), Markup                                  | shell              |
// | preferences | Writing preferences                                         | shell              |
//
// Entries with an `action` go to the surface's `run(action)`; the others (no `action`) are the
// shell's, named by `id`. Every entry that has an active state carries `active`.
import type { EditorAction } from '../surface'

/** The formatted surface's own actions: the menu actions plus the two note entries. */
export type FormattedAction = EditorAction | 'addNote' | 'editNote'

/** The entries the shell handles itself. */
export type ShellMenuId =
  | 'undo'
  | 'redo'
  | 'scanSelection'
  | 'scan'
  | 'askAboutSelection'
  | 'askWrendle'
  | 'viewFormatted'
  | 'viewMarkup'
  | 'writingPreferences'

export type FormattedMenuEntry =
  | {
      kind: 'item'
      id: FormattedAction | ShellMenuId
      /** The English text: translate it with the catalogs. */
      label: string
      /** The surface action to `run`; absent for the shell's entries. */
      action?: FormattedAction
      active?: boolean
      disabled?: boolean
    }
  | { kind: 'separator' }

export interface FormattedMenuInput {
  /** The surface's `activeStates()`. */
  active: Partial<Record<EditorAction, boolean>>
  /** The surface's `selectedText()`. */
  selectedText: string
  /** The surface's `noteAtSelection()`. */
  noteId: string | null
  canUndo: boolean
  canRedo: boolean
}

type Item = Extract<FormattedMenuEntry, { kind: 'item' }>

const separator: FormattedMenuEntry = { kind: 'separator' }

function run(action: FormattedAction, label: string, extra: Partial<Item> = {}): Item {
  return { kind: 'item', id: action, label, action, ...extra }
}

function toggle(action: EditorAction, label: string, input: FormattedMenuInput): Item {
  return run(action, label, { active: input.active[action] ?? false })
}

function shell(id: ShellMenuId, label: string, extra: Partial<Item> = {}): Item {
  return { kind: 'item', id, label, ...extra }
}

export function formattedMenu(input: FormattedMenuInput): FormattedMenuEntry[] {
  const hasSelection = input.selectedText.trim() !== ''
  const caretInNote = input.noteId !== null && !hasSelection
  return [
    run('cut', 'Cut', { disabled: !hasSelection }),
    run('copy', 'Copy', { disabled: !hasSelection }),
    run('paste', 'Paste'),
    separator,
    caretInNote
      ? run('editNote', 'Edit note')
      : run('addNote', 'Add note', { disabled: !hasSelection || input.noteId !== null }),
    input.active.footnote ? run('footnote', 'Edit footnote') : run('footnote', 'Insert footnote'),
    run('pageBreak', 'Insert page break'),
    separator,
    toggle('paragraph', 'Paragraph', input),
    toggle('heading1', 'Heading 1', input),
    toggle('heading2', 'Heading 2', input),
    toggle('heading3', 'Heading 3', input),
    separator,
    toggle('bold', 'Bold', input),
    toggle('italic', 'Italic', input),
    toggle('strike', 'Strikethrough', input),
    toggle('code', 'Code', input),
    toggle('highlight', 'Highlight', input),
    toggle('link', 'Link', input),
    separator,
    toggle('quote', 'Quote', input),
    toggle('bulletList', 'Bullet list', input),
    toggle('numberedList', 'Numbered list', input),
    separator,
    shell('undo', 'Undo', { disabled: !input.canUndo }),
    shell('redo', 'Redo', { disabled: !input.canRedo }),
    separator,
    hasSelection ? shell('scanSelection', 'Scan selection') : shell('scan', 'Scan'),
    shell('askAboutSelection', 'Ask about selection', { disabled: !hasSelection }),
    shell('askWrendle', 'Ask Wrendle'),
    separator,
    shell('viewFormatted', 'Formatted', { active: true }),
    shell('viewMarkup', 'Markup', { active: false }),
    separator,
    shell('writingPreferences', 'Writing preferences'),
  ]
}
