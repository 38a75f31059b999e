import { describe, expect, it } from 'vitest'
import type { NavigatorStore } from '../../protocol/stores'
import {
  folderDropPlace,
  isNewDocumentKey,
  moveIntent,
  placeholderIndex,
  projectDropIndex,
  reorderedProjects,
} from './rules'

describe('a drop on a folder row', () => {
  it.each([
    [0, 'before'],
    [11.9, 'before'],
    [12, 'inside'], // 40% of a 30 px row
    [29, 'inside'],
  ] as const)('at %d px of 30 is %s', (offset, place) => {
    expect(folderDropPlace(offset, 30)).toBe(place)
  })
})

describe('reordering the Library', () => {
  const ids = ['a', 'b', 'c']
  it.each([
    ['c on the upper half of a', 'c', 0, 5, ['c', 'a', 'b']],
    ['a on the lower half of c (the end)', 'a', 2, 15, ['b', 'c', 'a']],
    ['a on the lower half of b', 'a', 1, 15, ['b', 'a', 'c']],
    ['b on the upper half of c', 'b', 2, 5, null],
    ['b on its own lower half', 'b', 1, 15, null],
    ['a on the upper half of b', 'a', 1, 5, null],
    ['an unknown project', 'x', 0, 5, null],
  ] as const)('%s', (_label, dragged, row, offset, order) => {
    expect(reorderedProjects(ids, dragged, projectDropIndex(row, offset, 20))).toEqual(order)
  })
})

describe('the placeholder row of a running create', () => {
  type Listing = NonNullable<NavigatorStore['listing']>
  const row = (kind: 'document' | 'section', id: string, depth: number) => ({
    kind,
    id,
    title: id,
    depth,
    status: kind === 'document' ? ('draft' as const) : null,
    count: kind === 'section' ? 1 : null,
  })
  const listing: Listing = {
    folderId: 'top',
    title: 'Top',
    editable: true,
    rows: [
      row('document', 'd1', 0),
      row('section', 'f1', 0),
      row('document', 'd2', 1),
      row('section', 'f2', 1),
      row('document', 'd3', 2),
      row('section', 'f3', 0),
    ],
  }
  it.each([
    ['a document in the listed folder: after its documents', 'document', 'top', 1],
    ['a folder in the listed folder: at the end', 'folder', 'top', 6],
    ['a document in a section: before its subsections', 'document', 'f1', 3],
    ['a folder in a section: after everything under it', 'folder', 'f1', 5],
    ['a document in the last section', 'document', 'f3', 6],
    ['a document elsewhere: none', 'document', 'other', -1],
  ] as const)('%s', (_label, kind, folderId, index) => {
    expect(placeholderIndex(listing, { kind, folderId })).toBe(index)
  })
  it('nothing is created: none', () => {
    expect(placeholderIndex(listing, null)).toBe(-1)
  })
})

describe('moving documents', () => {
  it.each([
    ['before another row', { before: 'd3' }, true],
    ['into a folder', { into: 'f1' }, true],
    ['to the top level', { into: null }, true],
    ['before one of the dragged rows', { before: 'd2' }, false],
    ['into a dragged folder', { into: 'd1' }, false],
  ] as const)('%s', (_label, target, sent) => {
    const intent = moveIntent(['d1', 'd2'], target)
    expect(intent).toEqual(
      sent ? { name: 'navigator.move', args: { documentIds: ['d1', 'd2'], ...target } } : null,
    )
  })
})

describe('the new-document key', () => {
  const keys = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false }
  it.each([
    ['Ctrl+N', { ...keys, key: 'n', ctrlKey: true }, true],
    ['Cmd+N', { ...keys, key: 'n', metaKey: true }, true],
    ['Ctrl+N with Caps Lock', { ...keys, key: 'N', ctrlKey: true }, true],
    ['Ctrl+Shift+N', { ...keys, key: 'N', ctrlKey: true, shiftKey: true }, false],
    ['Ctrl+Alt+N', { ...keys, key: 'n', ctrlKey: true, altKey: true }, false],
    ['N alone', { ...keys, key: 'n' }, false],
  ])('%s', (_label, event, expected) => {
    expect(isNewDocumentKey(event)).toBe(expected)
  })
})
