// The surfaces of the three views and the formatted view's context menu, as the shell takes
// them. The Markdown views are editor/markdown's. PLACEHOLDER until the formatted view
// (editor/formatted) is merged: the formatted view shows the tree's text read-only (it never
// reports a change, so it cannot save a tree it does not fully hold), and the context menu has
// only the shell's own entries. At the merge this module imports `createFormattedSurface` and
// `formattedMenu` instead.
import type { EditorAction, SurfaceContent, SurfaceFactory, ViewMode } from '../../editor/surface'
import { createHybridSurface, createMarkupSurface } from '../../editor/markdown'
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

/** PLACEHOLDER surface of the formatted view: the tree's text, read-only. */
const placeholderFormatted: SurfaceFactory = ({ parent, content, callbacks }) => {
  const area = document.createElement('textarea')
  area.className = 'wrendle-placeholder-surface'
  area.readOnly = true
  let held = content
  const show = (next: SurfaceContent) => {
    held = next
    area.value = next.kind === 'tree' ? treeText(next.tree) : next.text
  }
  show(content)
  area.addEventListener('select', () => callbacks.onSelectionChange())
  parent.append(area)
  return {
    view: 'formatted',
    getContent: () => held,
    setContent: show,
    setOptions: () => {},
    setNotes: () => {},
    run: () => false,
    activeStates: () => ({}),
    selectedText: () => area.value.slice(area.selectionStart, area.selectionEnd),
    noteAtSelection: () => null,
    reveal: () => false,
    focus: () => area.focus(),
    destroy: () => area.remove(),
  }
}

export const surfaceFactories: SurfaceFactories = {
  formatted: placeholderFormatted,
  hybrid: createHybridSurface,
  markup: createMarkupSurface,
}
