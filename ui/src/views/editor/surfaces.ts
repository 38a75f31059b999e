// The surfaces of the three views and the formatted view's context menu, as the shell takes
// them: the formatted view of editor/formatted, the Markdown views of editor/markdown.
import type { EditorAction, SurfaceFactory, ViewMode } from '../../editor/surface'
import { createFormattedSurface, formattedMenu, type ShellMenuId } from '../../editor/formatted'
import { createHybridSurface, createMarkupSurface } from '../../editor/markdown'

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
} as const satisfies Record<string, ShellMenuId>

/** What the menu model reads of the surface and the history. */
export interface MenuInput {
  active: Partial<Record<EditorAction, boolean>>
  selectedText: string
  noteId: string | null
  canUndo: boolean
  canRedo: boolean
}

export type MenuModel = (input: MenuInput) => MenuEntry[]

/** The formatted view's menu model (its entries and its shell ids are the ones above). */
export const contextMenu: MenuModel = formattedMenu

export type SurfaceFactories = Record<ViewMode, SurfaceFactory>

export const surfaceFactories: SurfaceFactories = {
  formatted: createFormattedSurface,
  hybrid: createHybridSurface,
  markup: createMarkupSurface,
}
