// An `editor` store for the editor's tests: a document open with nothing pending, changed by
// what a test needs.
import type { EditorStore } from '../../protocol/stores'

export const editorStore = (change: Partial<EditorStore> = {}): EditorStore => ({
  documentId: 'd1',
  mode: 'document',
  instance: 1,
  title: 'Opening',
  updatedAt: null,
  load: null,
  notes: [],
  autosaveScheduled: false,
  parked: false,
  conflict: null,
  presence: null,
  recovered: null,
  ...change,
})
