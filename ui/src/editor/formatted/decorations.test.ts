import { describe, expect, it } from 'vitest'
import type { Decoration } from 'prosemirror-view'
import { EditorState, type Transaction } from 'prosemirror-state'
import type { SurfaceOptions } from '../surface'
import { schema } from '../schema'
import {
  clampNote,
  invisiblesKey,
  invisiblesPlugin,
  optionsKey,
  paragraphNumbers,
  paragraphNumbersPlugin,
} from './decorations'
import { doc, h, node, p, txt, wrap } from './testing'

const options: SurfaceOptions = {
  showSpaces: true,
  showBlockEndMarks: true,
  showParagraphNumbers: true,
  markupPasteMode: 'paragraphs',
  spellLanguage: null,
}

function describeSet(decorations: Decoration[]): string[] {
  return decorations
    .map((d) => {
      const spec = d.spec as { key?: string }
      const attrs = (d as unknown as { type: { attrs?: Record<string, string> } }).type.attrs
      return `${d.from}-${d.to}:${spec.key ?? attrs?.class ?? attrs?.['data-paragraph-number']}`
    })
    .sort()
}

// Edits as the author makes them, each a function of the state before it.
const edits: Array<[string, (state: EditorState) => Transaction]> = [
  ['type a space inside', (s) => s.tr.insertText(' x', 3)],
  ['split a paragraph (Enter)', (s) => s.tr.split(4)],
  ['join two paragraphs (Backspace)', (s) => s.tr.join(5)],
  ['insert a hard break', (s) => s.tr.insert(2, schema.nodes.hardBreak.create())],
  ['delete across blocks', (s) => s.tr.delete(3, 12)],
  [
    'turn a paragraph into a heading',
    (s) => s.tr.setBlockType(1, 2, schema.nodes.heading, { level: 2 }),
  ],
  ['add a paragraph at the end', (s) => s.tr.insert(s.doc.content.size, node(p(txt('new one'))))],
  [
    'wrap the first block in a quote',
    (s) => s.tr.wrap(s.doc.resolve(1).blockRange()!, [{ type: schema.nodes.blockquote }]),
  ],
  ['type into the quote', (s) => s.tr.insertText('q q', 3)],
]

describe('decorations kept up by mapping', () => {
  const start = doc(
    p(txt('one two three')),
    h(2, txt('a title')),
    p(txt('last words')),
    wrap('bulletList', wrap('listItem', p(txt('item one')))),
  )

  it('redraw only touched blocks and still equal a full redraw after every edit', () => {
    const plugins = [invisiblesPlugin(() => options), paragraphNumbersPlugin(() => options)]
    let state = EditorState.create({ doc: node(start), plugins })
    for (const [label, edit] of edits) {
      state = state.apply(edit(state))
      const fresh = EditorState.create({ doc: state.doc, plugins })
      expect(describeSet(invisiblesKey.getState(state)!.set.find()), label).toEqual(
        describeSet(invisiblesKey.getState(fresh)!.set.find()),
      )
      expect(paragraphNumbers(state), label).toEqual(paragraphNumbers(fresh))
    }
  })

  it('draw hard breaks (never an element per space or per block end), nothing when off', () => {
    let state = EditorState.create({
      doc: node(doc(p(txt('a b'), { type: 'hardBreak' }, txt('c')), h(1, txt('x')))),
      plugins: [invisiblesPlugin(() => options)],
    })
    expect(describeSet(invisiblesKey.getState(state)!.set.find())).toEqual(['4-4:break'])
    state = state.apply(
      state.tr.setMeta(optionsKey, { ...options, showSpaces: false, showBlockEndMarks: false }),
    )
    expect(invisiblesKey.getState(state)!.set.find()).toEqual([])
    state = state.apply(state.tr.insertText('  ', 1))
    expect(invisiblesKey.getState(state)!.set.find()).toEqual([])
  })

  it('clamp note ranges into the document', () => {
    const rows: Array<[number, number, number, { from: number; to: number } | null]> = [
      [3, 7, 20, { from: 3, to: 7 }],
      [0, 5, 20, { from: 1, to: 5 }],
      [15, 99, 20, { from: 15, to: 20 }],
      [30, 40, 20, null],
      [9, 4, 20, null],
    ]
    for (const [rangeFrom, rangeTo, size, expected] of rows) {
      const note = { id: 'n', rangeFrom, rangeTo, state: 'open' as const, body: '' }
      expect(clampNote(note, size), `${rangeFrom}-${rangeTo}`).toEqual(expected)
    }
  })
})
