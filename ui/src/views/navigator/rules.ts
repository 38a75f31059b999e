// The navigator's pointer and keyboard rules, apart from the views: where a drop lands, how a
// dragged project reorders the Library, which intent a click sends, and what a drag carries.
import type { NavigatorStore } from '../../protocol/stores'

export type Selection = NavigatorStore['selection']
export type ListingRow = NonNullable<NavigatorStore['listing']>['rows'][number]
export type Intent = { name: string; args: Record<string, unknown> }

/** The share of a folder row, from its top, that means "before this folder". */
export const kBeforeBand = 0.4

/** A drop on an ordinary folder row of the tree: the top 40% is before it, the rest inside. */
export function folderDropPlace(offsetY: number, rowHeight: number): 'before' | 'inside' {
  return offsetY < rowHeight * kBeforeBand ? 'before' : 'inside'
}

/**
 * The index in the Library a project dropped on row `index` goes to: before that row on its
 * upper half, before the next one on its lower half (after the last row: the end).
 */
export function projectDropIndex(index: number, offsetY: number, rowHeight: number): number {
  return offsetY < rowHeight / 2 ? index : index + 1
}

/** The Library's order with `dragged` moved to `dropIndex`; null when the order stays the same. */
export function reorderedProjects(
  ids: readonly string[],
  dragged: string,
  dropIndex: number,
): string[] | null {
  const from = ids.indexOf(dragged)
  if (from < 0) return null
  const rest = ids.filter((id) => id !== dragged)
  const at = dropIndex > from ? dropIndex - 1 : dropIndex
  const next = [...rest.slice(0, at), dragged, ...rest.slice(at)]
  return next.every((id, i) => id === ids[i]) ? null : next
}

/** The keys a click was made with. */
export interface Modifiers {
  ctrlKey: boolean
  metaKey: boolean
  shiftKey: boolean
}

/** Enter on a row: what a click without modifier keys does. */
export const kPlainClick: Modifiers = { ctrlKey: false, metaKey: false, shiftKey: false }

/** A click on a document: Ctrl or Cmd toggles it in the selection, Shift selects a range. */
export function documentClick(documentId: string, keys: Modifiers): Intent {
  return {
    name: 'navigator.selectDocument',
    args: { documentId, toggle: keys.ctrlKey || keys.metaKey, range: keys.shiftKey },
  }
}

/** A click on a folder (a system folder opens its cards): Shift toggles its documents instead. */
export function folderClick(folderId: string, keys: Modifiers): Intent {
  return { name: 'navigator.selectFolder', args: { folderId, shift: keys.shiftKey } }
}

/** What dragging the document or folder `id` carries: the whole selection when it is part of it. */
export function draggedIds(id: string, selection: Selection): string[] {
  return selection.selectedIds.includes(id) ? [...selection.selectedIds] : [id]
}

/** Where documents dropped go: before a node, or into a folder (null: the top level). */
export type MoveTarget = { before: string } | { into: string | null }

export function moveIntent(documentIds: readonly string[], target: MoveTarget): Intent | null {
  const targetId = 'before' in target ? target.before : target.into
  if (targetId !== null && documentIds.includes(targetId)) return null
  return { name: 'navigator.move', args: { documentIds: [...documentIds], ...target } }
}

/** Ctrl+N or Cmd+N without Alt and Shift: a new document in the current folder. */
export function isNewDocumentKey(event: {
  key: string
  ctrlKey: boolean
  metaKey: boolean
  altKey: boolean
  shiftKey: boolean
}): boolean {
  return (
    (event.ctrlKey || event.metaKey) &&
    !event.altKey &&
    !event.shiftKey &&
    event.key.toLowerCase() === 'n'
  )
}

/**
 * Where the placeholder row of a running create goes in the listing, as the new node will sit
 * there: a document after the documents of its folder (before the folder's sections), a folder
 * after everything under it. The listed folder or one of its sections; -1 elsewhere.
 */
export function placeholderIndex(
  listing: NonNullable<NavigatorStore['listing']>,
  creating: NavigatorStore['creating'],
): number {
  if (!creating) return -1
  const { rows } = listing
  let start = 0
  let depth = 0
  if (creating.folderId !== listing.folderId) {
    const section = rows.findIndex((row) => row.kind === 'section' && row.id === creating.folderId)
    if (section < 0) return -1
    start = section + 1
    depth = rows[section].depth + 1
  }
  let end = start
  while (end < rows.length && rows[end].depth >= depth) {
    if (creating.kind === 'document' && rows[end].kind === 'section' && rows[end].depth === depth)
      break
    end++
  }
  return end
}
