// A navigator store for the views' tests.
import type { NavigatorStore } from '../../protocol/stores'

/** A project with a document, a folder with a document and a subfolder, and a sample beside. */
export function sampleNavigator(change: Partial<NavigatorStore> = {}): NavigatorStore {
  return {
    projects: [
      {
        id: 'p1',
        name: 'The City',
        kind: 'fiction',
        language: 'auto',
        detectedLanguage: 'en',
        isSample: false,
        documentCount: 2,
      },
      {
        id: 'p2',
        name: 'Sample',
        kind: 'other',
        language: 'it',
        detectedLanguage: null,
        isSample: true,
        documentCount: 1,
      },
      {
        id: 'p3',
        name: 'Notes',
        kind: 'other',
        language: 'auto',
        detectedLanguage: null,
        isSample: false,
        documentCount: 0,
      },
    ],
    selection: {
      projectId: 'p1',
      folderId: null,
      documentId: 'd1',
      selectedIds: ['d1', 'd2'],
      anchorId: 'd1',
      mode: 'document',
      projectTab: 'brief',
    },
    tree: {
      brief: 'draft',
      systemFolders: [
        { id: 's1', role: 'characters', count: 3 },
        { id: 's2', role: 'locations', count: 0 },
        { id: 's3', role: 'charter', count: 1 },
        { id: 's4', role: 'sources', count: 2 },
      ],
      folders: [
        { id: 'f1', title: 'Part One', depth: 0 },
        { id: 'f2', title: 'Chapter 1', depth: 1 },
      ],
    },
    listing: {
      folderId: null,
      title: 'The City',
      editable: true,
      rows: [
        { kind: 'document', id: 'd1', title: 'Opening', depth: 0, status: 'draft', count: null },
        { kind: 'document', id: 'd4', title: 'Interlude', depth: 0, status: 'canon', count: null },
        { kind: 'section', id: 'f1', title: 'Part One', depth: 0, status: null, count: 1 },
        { kind: 'document', id: 'd2', title: 'Arrival', depth: 1, status: 'canon', count: null },
        { kind: 'section', id: 'f2', title: 'Chapter 1', depth: 1, status: null, count: 0 },
      ],
    },
    creating: null,
    notice: null,
    trashFlash: 0,
    reading: null,
    ...change,
  }
}
