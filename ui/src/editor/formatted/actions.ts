// The formatted view's editing commands over the document schema, apart from the view.
//
// | action                          | rule                                                        |
// |---------------------------------|-------------------------------------------------------------|
// | bold italic strike code highlight | toggle the mark (stored mark at a caret)                  |
// | heading1..3                     | set the level; the same level again gives a paragraph      |
// | paragraph                       | the selected textblocks become paragraphs                   |
// | quote                           | lift out of the nearest quote, else wrap the blocks in one  |
// | bulletList / numberedList       | in a list of that kind: the selected items leave the list;  |
// |                                 | in the other kind: the list changes kind; else the selected |
// |                                 | blocks become one item each                                 |
// | Enter in a list item            | a new item; in an empty last paragraph: leave the list      |
// | pageBreak                       | a page break at the caret (splitting the textblock), the    |
// |                                 | caret in the text after it (a new paragraph when none)      |
// | link / footnote                 | the ranges and transactions the surface uses after asking   |
import {
  Fragment,
  type MarkType,
  type NodeRange,
  type Node as PMNode,
  type NodeType,
} from 'prosemirror-model'
import {
  NodeSelection,
  TextSelection,
  type Command,
  type EditorState,
  type Transaction,
} from 'prosemirror-state'
import { canSplit, liftTarget } from 'prosemirror-transform'
import { setBlockType, toggleMark, wrapIn } from 'prosemirror-commands'
import type { EditorAction } from '../surface'
import { schema } from '../schema'

const { paragraph, heading, blockquote, bulletList, orderedList, listItem, pageBreak } =
  schema.nodes
const footnoteType = schema.nodes.footnoteReference

export const markActions = {
  bold: schema.marks.bold,
  italic: schema.marks.italic,
  strike: schema.marks.strike,
  code: schema.marks.code,
  highlight: schema.marks.highlight,
} satisfies Partial<Record<EditorAction, MarkType>>

const isList = (node: PMNode) => node.type === bulletList || node.type === orderedList

function selectBetween(tr: Transaction, from: number, to: number): Transaction {
  const size = tr.doc.content.size
  const $from = tr.doc.resolve(Math.min(Math.max(0, from), size))
  const $to = tr.doc.resolve(Math.min(Math.max(0, to), size))
  return tr.setSelection(TextSelection.between($from, $to))
}

export function toggleHeading(level: number): Command {
  return (state, dispatch) => {
    const { $from } = state.selection
    const same = $from.parent.type === heading && $from.parent.attrs.level === level
    return same
      ? setBlockType(paragraph)(state, dispatch)
      : setBlockType(heading, { level })(state, dispatch)
  }
}

export const toggleQuote: Command = (state, dispatch) => {
  const { $from, $to } = state.selection
  const range = $from.blockRange($to, (node) => node.type === blockquote)
  if (!range) return wrapIn(blockquote)(state, dispatch)
  const target = liftTarget(range)
  if (target == null) return false
  dispatch?.(state.tr.lift(range, target).scrollIntoView())
  return true
}

/** The selected items of `range` (whose parent is a list) out of the list, the rest kept. */
function liftItems(state: EditorState, range: NodeRange, dispatch?: (tr: Transaction) => void) {
  const list = range.parent
  const listPos = range.$from.before(range.depth)
  const container = range.$from.node(range.depth - 1)
  const index = range.$from.index(range.depth - 1)
  const before: PMNode[] = []
  const lifted: PMNode[] = []
  const after: PMNode[] = []
  list.forEach((item, _offset, i) =>
    (i < range.startIndex ? before : i < range.endIndex ? lifted : after).push(item),
  )
  const pieces: PMNode[] = []
  if (before.length) pieces.push(list.copy(Fragment.from(before)))
  // [old content start, old content end, new content start] of each lifted item
  const segments: Array<[number, number, number]> = []
  let oldPos = listPos + 1 + before.reduce((size, item) => size + item.nodeSize, 0)
  let newPos = listPos + (pieces.length ? pieces[0].nodeSize : 0)
  for (const item of lifted) {
    segments.push([oldPos + 1, oldPos + item.nodeSize - 1, newPos])
    item.forEach((block) => pieces.push(block))
    oldPos += item.nodeSize
    newPos += item.content.size
  }
  if (after.length) {
    const attrs = list.type === orderedList ? { start: list.attrs.start + range.endIndex } : null
    pieces.push(list.type.create(attrs, after))
  }
  if (!container.canReplace(index, index + 1, Fragment.from(pieces))) return false
  if (dispatch) {
    const map = (pos: number) => {
      const segment = segments.find(([from, to]) => pos >= from && pos <= to)
      return segment ? pos - segment[0] + segment[2] : listPos
    }
    const { from, to } = state.selection
    const tr = state.tr.replaceWith(listPos, listPos + list.nodeSize, pieces)
    dispatch(selectBetween(tr, map(from), map(to)).scrollIntoView())
  }
  return true
}

export function toggleList(listType: NodeType): Command {
  return (state, dispatch) => {
    const { $from, $to } = state.selection
    const inList = $from.blockRange($to, isList)
    if (inList) {
      if (inList.parent.type === listType) return liftItems(state, inList, dispatch)
      const pos = inList.$from.before(inList.depth)
      dispatch?.(state.tr.setNodeMarkup(pos, listType).scrollIntoView())
      return true
    }
    const range = $from.blockRange($to)
    if (!range || !range.parent.canReplaceWith(range.startIndex, range.endIndex, listType)) {
      return false
    }
    const items: PMNode[] = []
    for (let i = range.startIndex; i < range.endIndex; i++) {
      items.push(listItem.create(null, range.parent.child(i)))
    }
    if (dispatch) {
      // Each block moves in by the list's opening and its own item's, plus two per item before.
      const map = (pos: number, $pos = state.doc.resolve(pos)) =>
        pos + 2 + 2 * ($pos.index(range.depth) - range.startIndex)
      const { from, to } = state.selection
      const tr = state.tr.replaceWith(range.start, range.end, listType.create(null, items))
      dispatch(selectBetween(tr, map(from), map(to)).scrollIntoView())
    }
    return true
  }
}

/** Enter inside a list item: a new item, or out of the list from an empty last paragraph. */
export const splitListItem: Command = (state, dispatch) => {
  const { $from, $to } = state.selection
  if (!(state.selection instanceof TextSelection) || $from.depth < 2 || !$from.sameParent($to)) {
    return false
  }
  const item = $from.node(-1)
  if (item.type !== listItem) return false
  if ($from.parent.content.size === 0 && $from.index(-1) === item.childCount - 1) {
    const range = $from.blockRange($to, isList)
    return range ? liftItems(state, range, dispatch) : false
  }
  const tr = state.tr.deleteSelection()
  const $pos = tr.selection.$from
  const atEnd = $pos.parentOffset === $pos.parent.content.size
  const types = [
    { type: listItem },
    atEnd ? { type: paragraph } : { type: $pos.parent.type, attrs: $pos.parent.attrs },
  ]
  if (!canSplit(tr.doc, $pos.pos, 2, types)) return false
  dispatch?.(tr.split($pos.pos, 2, types).scrollIntoView())
  return true
}

export const insertPageBreak: Command = (state, dispatch) => {
  const tr = state.tr.deleteSelection()
  const $pos = tr.selection.$from
  if (!$pos.parent.isTextblock) {
    if (!$pos.parent.canReplaceWith($pos.index(), $pos.index(), pageBreak)) return false
    dispatch?.(tr.replaceSelectionWith(pageBreak.create()).scrollIntoView())
    return true
  }
  const depth = $pos.depth
  const container = $pos.node(depth - 1)
  if (!container.canReplaceWith($pos.index(depth - 1), $pos.index(depth - 1), pageBreak)) {
    return false
  }
  if (!dispatch) return true
  let caret: number
  if ($pos.parentOffset === 0) {
    // Before the block: the caret stays where it is, after the break.
    tr.insert($pos.before(depth), pageBreak.create())
    caret = $pos.pos + 1
  } else {
    let at = $pos.after(depth)
    if ($pos.parentOffset < $pos.parent.content.size) {
      tr.split($pos.pos)
      at = $pos.pos + 1
    }
    tr.insert(at, pageBreak.create())
    const next = tr.doc.resolve(at + 1).nodeAfter
    if (!next || !next.isTextblock) tr.insert(at + 1, paragraph.create())
    caret = at + 2
  }
  dispatch(selectBetween(tr, caret, caret).scrollIntoView())
  return true
}

/** The selected footnote reference, with its position. */
export function selectedFootnote(state: EditorState): { pos: number; node: PMNode } | null {
  const selection = state.selection
  if (selection instanceof NodeSelection && selection.node.type === footnoteType) {
    return { pos: selection.from, node: selection.node }
  }
  return null
}

export function insertFootnote(state: EditorState, at: number, body: string, id: string) {
  const node = footnoteType.create({ id, body, label: '' })
  const tr = state.tr.insert(at, node)
  return selectBetween(tr, at + 1, at + 1).scrollIntoView()
}

/** The linked stretch of text around `pos` in its textblock, with its address. */
function linkAround(state: EditorState, pos: number) {
  const $pos = state.doc.resolve(pos)
  const parent = $pos.parent
  if (!parent.inlineContent) return null
  const link = schema.marks.link
  // The child after the position, else (a caret at a link's end) the one before it.
  let index = $pos.index()
  let mark = index < parent.childCount ? link.isInSet(parent.child(index).marks) : null
  if (!mark && $pos.textOffset === 0 && index > 0) {
    index--
    mark = link.isInSet(parent.child(index).marks)
  }
  if (!mark) return null
  let first = index
  let last = index
  while (first > 0 && mark.isInSet(parent.child(first - 1).marks)) first--
  while (last + 1 < parent.childCount && mark.isInSet(parent.child(last + 1).marks)) last++
  let from = $pos.start()
  for (let i = 0; i < first; i++) from += parent.child(i).nodeSize
  let to = from
  for (let i = first; i <= last; i++) to += parent.child(i).nodeSize
  return { from, to, href: mark.attrs.href as string }
}

/** What "Link" works on: the whole link under the caret or selection, else the selection. */
export function linkTarget(state: EditorState): { from: number; to: number; href: string } | null {
  const { from, to, empty } = state.selection
  const around = linkAround(state, from)
  if (around && to <= around.to) return around
  return empty ? null : { from, to, href: '' }
}

/** Sets `href` (trimmed) on the range, or removes the link from it when blank. */
export function applyLink(state: EditorState, from: number, to: number, href: string) {
  const link = schema.marks.link
  const address = href.trim()
  const tr = state.tr.removeMark(from, to, link)
  if (address) tr.addMark(from, to, link.create({ href: address }))
  return tr.scrollIntoView()
}

export function markActive(state: EditorState, type: MarkType): boolean {
  const { from, to, empty, $from } = state.selection
  if (empty) return !!type.isInSet(state.storedMarks ?? $from.marks())
  return state.doc.rangeHasMark(from, to, type)
}

export function activeStates(state: EditorState): Partial<Record<EditorAction, boolean>> {
  const { $from } = state.selection
  const block = $from.parent
  const level = block.type === heading ? (block.attrs.level as number) : 0
  let list: NodeType | null = null
  let quote = false
  for (let depth = $from.depth; depth > 0; depth--) {
    const node = $from.node(depth)
    if (!list && isList(node)) list = node.type
    if (node.type === blockquote) quote = true
  }
  const states: Partial<Record<EditorAction, boolean>> = {
    paragraph: block.type === paragraph,
    heading1: level === 1,
    heading2: level === 2,
    heading3: level === 3,
    quote,
    bulletList: list === bulletList,
    numberedList: list === orderedList,
    link: markActive(state, schema.marks.link),
    footnote: selectedFootnote(state) !== null,
  }
  for (const [action, type] of Object.entries(markActions)) {
    states[action as EditorAction] = markActive(state, type)
  }
  return states
}

/** The selected text, blocks joined by blank lines, hard breaks as newlines. */
export function selectedText(state: EditorState): string {
  const { from, to } = state.selection
  return state.doc.textBetween(from, to, '\n\n')
}

export const blockCommands: Partial<Record<EditorAction, Command>> = {
  paragraph: setBlockType(paragraph),
  heading1: toggleHeading(1),
  heading2: toggleHeading(2),
  heading3: toggleHeading(3),
  quote: toggleQuote,
  bulletList: toggleList(bulletList),
  numberedList: toggleList(orderedList),
  pageBreak: insertPageBreak,
  ...Object.fromEntries(
    Object.entries(markActions).map(([name, type]) => [name, toggleMark(type)]),
  ),
}
