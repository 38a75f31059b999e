// What the formatted view draws over the document without changing it, and the paragraph
// numbers. Every set is built once (when its option or input changes) and afterwards mapped
// through each transaction; only the blocks a transaction touched are redrawn.
//
// | plugin            | keeps                                          | per transaction        |
// |-------------------|------------------------------------------------|------------------------|
// | invisibles        | "↵" before hard breaks                         | map; redraw the        |
// |                   | (`wrendle-invisible-mark-break`)               | touched textblocks     |
// | paragraph numbers | the number of every top-level paragraph and    | none; renumber only    |
// |                   | heading 1-3 (drawn by aids_layer.ts)           | when blocks came, went |
// |                   |                                                | or changed kind        |
// | notes             | `wrendle-annotation-mark` over each clamped,   | map (the notes follow  |
// |                   | non-ignored annotation range                   | the text until reload) |
// | placeholder       | `wrendle-placeholder` on the only, empty block | O(1) check             |
//
// Spaces, paragraph ends and numbers are drawn on a layer beside the text (aids_layer.ts): any
// box inside a paragraph (a span per space, a mark or a number in its line, a pseudo-element)
// made the engine lay out the whole paragraph again on every key.
import type { Node as PMNode } from 'prosemirror-model'
import { Plugin, PluginKey, type EditorState, type Transaction } from 'prosemirror-state'
import { Decoration, DecorationSet } from 'prosemirror-view'
import type { NoteRange, SurfaceOptions } from '../surface'
import { schema } from '../schema'
import { stepChanges, touchedBlocks } from './changes'

const { paragraph, heading, hardBreak } = schema.nodes

/** Meta of the transaction that carries new options to the plugins. */
export const optionsKey = new PluginKey<SurfaceOptions>('wrendleOptions')
/** Meta of the transaction that carries new notes. */
export const notesKey = new PluginKey<NotesState>('wrendleNotes')

type Aids = Pick<SurfaceOptions, 'showBlockEndMarks'>

function breakMark(): HTMLElement {
  const element = document.createElement('span')
  element.className = 'wrendle-invisible-mark wrendle-invisible-mark-break'
  element.setAttribute('aria-hidden', 'true')
  element.contentEditable = 'false'
  element.textContent = '\u21b5'
  return element
}

/** The invisible-character decorations of one textblock at `pos`. */
export function blockInvisibles(block: PMNode, pos: number, aids: Aids): Decoration[] {
  const decorations: Decoration[] = []
  if (!aids.showBlockEndMarks) return decorations
  block.forEach((child, offset) => {
    if (child.type === hardBreak) {
      decorations.push(
        Decoration.widget(pos + 1 + offset, breakMark, { side: -1, key: 'break', marks: [] }),
      )
    }
  })
  return decorations
}

interface InvisiblesState extends Aids {
  set: DecorationSet
}

function buildInvisibles(doc: PMNode, { showBlockEndMarks }: Aids): InvisiblesState {
  const aids = { showBlockEndMarks }
  if (!showBlockEndMarks) return { ...aids, set: DecorationSet.empty }
  const decorations: Decoration[] = []
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true
    decorations.push(...blockInvisibles(node, pos, aids))
    return false
  })
  return { ...aids, set: DecorationSet.create(doc, decorations) }
}

export const invisiblesKey = new PluginKey<InvisiblesState>('wrendleInvisibles')

export function invisiblesPlugin(initial: () => SurfaceOptions): Plugin<InvisiblesState> {
  return new Plugin<InvisiblesState>({
    key: invisiblesKey,
    state: {
      init: (_config, state) => buildInvisibles(state.doc, initial()),
      apply(tr, value) {
        const options = tr.getMeta(optionsKey) as SurfaceOptions | undefined
        if (options && options.showBlockEndMarks !== value.showBlockEndMarks) {
          return buildInvisibles(tr.doc, options)
        }
        if (!tr.docChanged || !value.showBlockEndMarks) return value
        return redrawTouched(tr, value, value.set.map(tr.mapping, tr.doc))
      },
    },
    props: {
      decorations: (state) => invisiblesKey.getState(state)?.set,
    },
  })
}

const decorationKey = (decoration: Decoration) =>
  `${decoration.from}:${decoration.to}:${(decoration.spec as { key: string }).key}`

/** Whether the mapped decorations of a block are already the ones it should have. */
function sameDecorations(mapped: Decoration[], fresh: Decoration[]): boolean {
  if (mapped.length !== fresh.length) return false
  const keys = new Set(mapped.map(decorationKey))
  return fresh.every((decoration) => keys.has(decorationKey(decoration)))
}

// Typing a letter only shifts the mapped decorations, which are then already right: the set is
// changed (a walk over its top-level entries) only for blocks whose decorations differ.
function redrawTouched(tr: Transaction, aids: Aids, mapped: DecorationSet): InvisiblesState {
  const stale: Decoration[] = []
  const fresh: Decoration[] = []
  for (const { node, pos } of touchedBlocks(tr)) {
    const end = pos + node.nodeSize
    const before = mapped.find(pos, end).filter((d) => d.from >= pos && d.to <= end)
    const after = blockInvisibles(node, pos, aids)
    if (sameDecorations(before, after)) continue
    stale.push(...before)
    fresh.push(...after)
  }
  if (!stale.length && !fresh.length) return { ...aids, set: mapped }
  return { ...aids, set: mapped.remove(stale).add(tr.doc, fresh) }
}

/** Whether the editor shows block-end marks (its placeholder then hides). */
export function showsBlockEnds(state: EditorState): boolean {
  return invisiblesKey.getState(state)?.showBlockEndMarks ?? false
}

// Paragraph numbers ------------------------------------------------------------------------------

/** The number of every top-level block (0: not numbered), while the numbers are shown. */
interface NumbersState {
  on: boolean
  numbers: readonly number[]
}

export const numbersKey = new PluginKey<NumbersState>('wrendleParagraphNumbers')

function numbered(node: PMNode): boolean {
  return node.type === paragraph || (node.type === heading && node.attrs.level <= 3)
}

function buildNumbers(doc: PMNode, on: boolean): NumbersState {
  const numbers: number[] = []
  let count = 0
  if (on) doc.forEach((node) => numbers.push(numbered(node) ? ++count : 0))
  return { on, numbers }
}

/** Whether a step replaced more than the inside of one top-level block. */
function reshapesBlocks(tr: Transaction): boolean {
  if (tr.before.childCount !== tr.doc.childCount) return true
  const within = (doc: PMNode, from: number, to: number) => {
    const $from = doc.resolve(from)
    return $from.depth > 0 && to <= $from.end(1)
  }
  return stepChanges(tr).some(
    (change) =>
      !within(change.before, change.oldFrom, change.oldTo) ||
      !within(change.after, change.newFrom, change.newTo),
  )
}

export function paragraphNumbersPlugin(initial: () => SurfaceOptions): Plugin<NumbersState> {
  return new Plugin<NumbersState>({
    key: numbersKey,
    state: {
      init: (_config, state) => buildNumbers(state.doc, initial().showParagraphNumbers),
      apply(tr, value) {
        const options = tr.getMeta(optionsKey) as SurfaceOptions | undefined
        if (options && options.showParagraphNumbers !== value.on) {
          return buildNumbers(tr.doc, options.showParagraphNumbers)
        }
        if (!value.on || !tr.docChanged) return value
        return reshapesBlocks(tr) ? buildNumbers(tr.doc, true) : value
      },
    },
  })
}

/** The numbers of the top-level blocks (0: not numbered); null while they are not shown. */
export function paragraphNumbers(state: EditorState): readonly number[] | null {
  const numbers = numbersKey.getState(state)
  return numbers?.on ? numbers.numbers : null
}

// Notes ------------------------------------------------------------------------------------------

/** A note with its range as it follows the text. */
export interface PlacedNote {
  id: string
  from: number
  to: number
  state: NoteRange['state']
  body: string
}

export interface NotesState {
  notes: PlacedNote[]
  set: DecorationSet
}

/** The drawn range of a note: clamped into the document; null when empty. */
export function clampNote(note: NoteRange, size: number): { from: number; to: number } | null {
  const from = Math.max(1, Math.min(note.rangeFrom, size))
  const to = Math.max(from, Math.min(note.rangeTo, size))
  return to > from ? { from, to } : null
}

function noteDecoration(note: PlacedNote): Decoration {
  return Decoration.inline(note.from, note.to, {
    class: `wrendle-annotation-mark wrendle-annotation-mark-${note.state}`,
    'data-annotation-id': note.id,
  })
}

function placeNotes(doc: PMNode, notes: NoteRange[]): NotesState {
  const placed: PlacedNote[] = []
  for (const note of notes) {
    if (note.state === 'ignored') continue
    const range = clampNote(note, doc.content.size)
    if (range) placed.push({ id: note.id, state: note.state, body: note.body, ...range })
  }
  return { notes: placed, set: DecorationSet.create(doc, placed.map(noteDecoration)) }
}

export function notesPlugin(initial: () => NoteRange[]): Plugin<NotesState> {
  return new Plugin<NotesState>({
    key: notesKey,
    state: {
      init: (_config, state) => placeNotes(state.doc, initial()),
      apply(tr, value) {
        const notes = tr.getMeta(notesKey) as NoteRange[] | undefined
        if (notes) return placeNotes(tr.doc, notes)
        if (!tr.docChanged || value.notes.length === 0) return value
        const placed = value.notes
          .map((note) => ({
            ...note,
            from: tr.mapping.map(note.from, 1),
            to: tr.mapping.map(note.to, -1),
          }))
          .filter((note) => note.to > note.from)
        return { notes: placed, set: value.set.map(tr.mapping, tr.doc) }
      },
    },
    props: {
      decorations: (state) => notesKey.getState(state)?.set,
    },
  })
}

/** The first note whose range holds the whole selection. */
export function noteAt(state: EditorState): PlacedNote | null {
  const { from, to } = state.selection
  const notes = notesKey.getState(state)?.notes ?? []
  return notes.find((note) => note.from <= from && to <= note.to) ?? null
}

// Placeholder ------------------------------------------------------------------------------------

/** Whether the document is one empty textblock. */
export function isEmptyDocument(doc: PMNode): boolean {
  return doc.childCount === 1 && doc.firstChild!.isTextblock && doc.firstChild!.content.size === 0
}

export function placeholderPlugin(text: () => string): Plugin {
  return new Plugin({
    props: {
      decorations(state) {
        if (!isEmptyDocument(state.doc)) return null
        const attrs = { class: 'wrendle-placeholder', 'data-placeholder': text() }
        return DecorationSet.create(state.doc, [
          Decoration.node(0, state.doc.firstChild!.nodeSize, attrs),
        ])
      },
    },
  })
}
