// The surfaces of the three views and the formatted view's context menu, as the shell takes
// them. PLACEHOLDER until the formatted view (editor/formatted) and the Markdown views
// (editor/markdown) are merged: the Markdown views are a plain text area over the Markdown
// text, the formatted view shows the tree's text read-only (it never reports a change, so it
// cannot save a tree it does not fully hold), and the context menu has only the shell's own
// entries. At the merge this module imports `createFormattedSurface`, `formattedMenu`,
// `createHybridSurface` and `createMarkupSurface` instead.
import type {
  EditorAction,
  EditorSurface,
  SurfaceContent,
  SurfaceFactory,
  SurfaceFactoryArgs,
  ViewMode,
} from '../../editor/surface'
import { treeText } from './tree_text'

/**
 * An entry of the context menu (the formatted view's menu model): `label` is the English text,
 * translated by the shell; an entry with `action` is the surface's `run`, any other is the
 * shell's, named by `id` (`kShellMenuIds`).
 */
export type MenuEntry =
  | {
      kind: 'item'
      id: string
      label: string
      action?: string
      active?: boolean
      disabled?: boolean
    }
  | { kind: 'separator' }

/** The entries the shell runs itself. */
export const kShellMenuIds = {
  undo: 'undo',
  redo: 'redo',
  scanSelection: 'scanSelection',
  scan: 'scan',
  askAboutSelection: 'askAboutSelection',
  askWrendle: 'askWrendle',
  viewFormatted: 'viewFormatted',
  viewMarkup: 'viewMarkup',
  preferences: 'writingPreferences',
} as const

/** What the menu model reads of the surface and the history. */
export interface MenuInput {
  active: Partial<Record<EditorAction, boolean>>
  selectedText: string
  noteId: string | null
  canUndo: boolean
  canRedo: boolean
}

export type MenuModel = (input: MenuInput) => MenuEntry[]

const item = (id: string, label: string, extra: Partial<MenuEntry> = {}): MenuEntry => ({
  kind: 'item',
  id,
  label,
  ...extra,
})

/** PLACEHOLDER: the shell's entries only, until the formatted view's `formattedMenu` is merged. */
export const contextMenu: MenuModel = ({ canUndo, canRedo }) => [
  item(kShellMenuIds.undo, 'Undo', { disabled: !canUndo }),
  item(kShellMenuIds.redo, 'Redo', { disabled: !canRedo }),
  { kind: 'separator' },
  item(kShellMenuIds.viewFormatted, 'Formatted', { active: true }),
  item(kShellMenuIds.viewMarkup, 'Markup', { active: false }),
  { kind: 'separator' },
  item(kShellMenuIds.preferences, 'Writing preferences'),
]

export type SurfaceFactories = Record<ViewMode, SurfaceFactory>

/** PLACEHOLDER surface: a text area (Markdown views) or the tree's text, read-only. */
function placeholderSurface(view: ViewMode): SurfaceFactory {
  return ({ parent, content, callbacks }: SurfaceFactoryArgs): EditorSurface => {
    const area = document.createElement('textarea')
    area.className = `wrendle-placeholder-surface wrendle-placeholder-${view}`
    area.spellcheck = true
    area.readOnly = view === 'formatted'
    let held = content
    const show = (next: SurfaceContent) => {
      held = next
      area.value = next.kind === 'markdown' ? next.text : treeText(next.tree)
    }
    show(content)
    area.addEventListener('input', () => callbacks.onChange())
    area.addEventListener('select', () => callbacks.onSelectionChange())
    area.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return
      const key = event.key.toLowerCase()
      const redo = key === 'y' || (key === 'z' && event.shiftKey)
      if (key !== 'z' && key !== 'y') return
      event.preventDefault()
      if (redo) callbacks.onRedo()
      else callbacks.onUndo()
    })
    parent.append(area)
    return {
      view,
      getContent: () => (held.kind === 'markdown' ? { kind: 'markdown', text: area.value } : held),
      setContent: show,
      setOptions: () => {},
      setNotes: () => {},
      run: () => false,
      activeStates: () => ({}),
      selectedText: () => area.value.slice(area.selectionStart, area.selectionEnd),
      noteAtSelection: () => null,
      reveal: (excerpt) => {
        const at = area.value.indexOf(excerpt)
        if (at >= 0) area.setSelectionRange(at, at + excerpt.length)
        return at >= 0
      },
      focus: () => area.focus(),
      destroy: () => area.remove(),
    }
  }
}

export const surfaceFactories: SurfaceFactories = {
  formatted: placeholderSurface('formatted'),
  hybrid: placeholderSurface('hybrid'),
  markup: placeholderSurface('markup'),
}
