// What a transaction touched, so that plugins work on the changed ranges only and never walk the
// whole document per keystroke.
//
// | helper          | answers                                                                  |
// |-----------------|--------------------------------------------------------------------------|
// | `stepChanges`   | per step: the replaced range in the document before the step and the     |
// |                 | range that replaced it in the document after it                          |
// | `changedRanges` | the touched ranges mapped into the transaction's final document, merged  |
// | `touchedBlocks` | the textblocks around those ranges (a pure deletion touches its sides)   |
import type { Node as PMNode } from 'prosemirror-model'
import type { Transaction } from 'prosemirror-state'

export interface StepChange {
  before: PMNode
  oldFrom: number
  oldTo: number
  after: PMNode
  newFrom: number
  newTo: number
}

export function stepChanges(tr: Transaction): StepChange[] {
  const changes: StepChange[] = []
  tr.mapping.maps.forEach((map, i) => {
    const before = tr.docs[i]
    const after = i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc
    map.forEach((oldFrom, oldTo, newFrom, newTo) => {
      changes.push({ before, oldFrom, oldTo, after, newFrom, newTo })
    })
  })
  return changes
}

/** The touched ranges in `tr.doc`, sorted and merged. */
export function changedRanges(tr: Transaction): Array<[number, number]> {
  const ranges: Array<[number, number]> = []
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1)
    map.forEach((_oldFrom, _oldTo, newFrom, newTo) => {
      ranges.push([rest.map(newFrom, -1), rest.map(newTo, 1)])
    })
  })
  ranges.sort((a, b) => a[0] - b[0])
  const merged: Array<[number, number]> = []
  for (const [from, to] of ranges) {
    const last = merged[merged.length - 1]
    if (last && from <= last[1]) last[1] = Math.max(last[1], to)
    else merged.push([from, Math.min(Math.max(from, to), tr.doc.content.size)])
  }
  return merged
}

/** The textblocks (with their positions) at or next to the changed ranges of `tr`. */
export function touchedBlocks(tr: Transaction): Array<{ node: PMNode; pos: number }> {
  const doc = tr.doc
  const size = doc.content.size
  const blocks = new Map<number, PMNode>()
  for (const [from, to] of changedRanges(tr)) {
    doc.nodesBetween(Math.max(0, from - 1), Math.min(size, to + 1), (node, pos) => {
      if (!node.isTextblock) return true
      blocks.set(pos, node)
      return false
    })
  }
  return [...blocks].map(([pos, node]) => ({ node, pos }))
}
