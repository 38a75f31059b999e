// Finding a passage in the rendered text of the formatted view.
//
// | phase    | what                                                                          |
// |----------|-------------------------------------------------------------------------------|
// | index    | the text of every textblock, blocks joined by a blank line, hard breaks as    |
// |          | newlines, each character with its document position (separators have none)   |
// | match    | the Markdown views' rule on that text: exactly, else with runs of white space |
// |          | collapsed to one blank; mapped back to document positions                     |
import type { Node as PMNode } from 'prosemirror-model'
import { findExcerpt } from '../markdown/rules'
import { schema } from '../schema'

interface TextIndex {
  text: string
  positions: number[] // document position of each character; -1 for block separators
}

function indexText(doc: PMNode): TextIndex {
  const parts: string[] = []
  const positions: number[] = []
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true
    if (positions.length) {
      parts.push('\n\n')
      positions.push(-1, -1)
    }
    node.forEach((child, offset) => {
      const at = pos + 1 + offset
      if (child.isText) {
        parts.push(child.text!)
        for (let i = 0; i < child.text!.length; i++) positions.push(at + i)
      } else if (child.type === schema.nodes.hardBreak) {
        parts.push('\n')
        positions.push(at)
      }
    })
    return false
  })
  return { text: parts.join(''), positions }
}

/** The document range of the first match of `excerpt`, or null. */
export function findPassage(doc: PMNode, excerpt: string): { from: number; to: number } | null {
  if (!excerpt.trim()) return null
  const { text, positions } = indexText(doc)
  const found = findExcerpt(text, excerpt)
  if (!found) return null
  let { from: start, to: end } = found
  while (start < end && positions[start] < 0) start++
  while (end > start && positions[end - 1] < 0) end--
  if (start >= end) return null
  return { from: positions[start], to: positions[end - 1] + 1 }
}
