// Footnote references: new ids and label renumbering.
//
// | rule        | what                                                                         |
// |-------------|------------------------------------------------------------------------------|
// | ids         | a random UUID, or "fn-" + milliseconds + "-" + six base-36 characters        |
// | renumbering | labels "1", "2", ... in document order, after every change that touched a    |
// |             | reference (a reference inside a replaced or inserted range); the appended    |
// |             | transaction is not an author change and never reaches the undo history       |
// | on load     | `renumberedState` numbers a freshly loaded document once, silently           |
import type { Node as PMNode } from 'prosemirror-model'
import { Plugin, PluginKey, type EditorState, type Transaction } from 'prosemirror-state'
import { schema } from '../schema'
import { stepChanges } from './changes'

const footnoteType = schema.nodes.footnoteReference

/** Marks a transaction that is bookkeeping, not an author change (no `onChange`). */
export const kSilent = 'wrendleSilent'

export function newFootnoteId(now = Date.now(), random: () => number = Math.random): string {
  const crypto = globalThis.crypto as Crypto | undefined
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID()
  let suffix = ''
  for (let i = 0; i < 6; i++) suffix += Math.floor(random() * 36).toString(36)
  return `fn-${now}-${suffix}`
}

function hasFootnote(doc: PMNode, from: number, to: number): boolean {
  if (from >= to) return false
  let found = false
  doc.nodesBetween(from, to, (node) => {
    if (found) return false
    if (node.type === footnoteType) found = true
    return !found
  })
  return found
}

/** Whether a step of `tr` removed or inserted a footnote reference. */
export function touchesFootnotes(tr: Transaction): boolean {
  return stepChanges(tr).some(
    (change) =>
      hasFootnote(change.before, change.oldFrom, change.oldTo) ||
      hasFootnote(change.after, change.newFrom, change.newTo),
  )
}

/** Sets labels "1", "2", ... in document order; null when every label is already right. */
export function renumberFootnotes(state: EditorState): Transaction | null {
  let tr: Transaction | null = null
  let ordinal = 0
  state.doc.descendants((node, pos) => {
    if (node.type !== footnoteType) return !node.isLeaf
    ordinal++
    const label = String(ordinal)
    if (node.attrs.label !== label) {
      tr ??= state.tr
      tr.setNodeAttribute(pos, 'label', label)
    }
    return false
  })
  if (tr) (tr as Transaction).setMeta(kSilent, true).setMeta('addToHistory', false)
  return tr
}

/** The state with its labels numbered, without an author change. */
export function renumberedState(state: EditorState): EditorState {
  const tr = renumberFootnotes(state)
  return tr ? state.apply(tr) : state
}

export const footnoteKey = new PluginKey('wrendleFootnotes')

export function footnotePlugin(): Plugin {
  return new Plugin({
    key: footnoteKey,
    appendTransaction(transactions, _old, state) {
      if (!transactions.some((tr) => tr.docChanged && touchesFootnotes(tr))) return null
      return renumberFootnotes(state)
    },
  })
}
