// Finding a passage in the rendered text of the formatted view.
//
// | phase    | what                                                                          |
// |----------|-------------------------------------------------------------------------------|
// | index    | the text of every textblock, blocks joined by a blank line, hard breaks as    |
// |          | newlines, each character with its document position (separators have none)   |
// | exact    | the first occurrence of the excerpt                                           |
// | relaxed  | else the first occurrence with runs of white space collapsed to one blank on  |
// |          | both sides (the excerpt trimmed), mapped back to document positions           |
import type { Node as PMNode } from 'prosemirror-model'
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

function collapse(text: string): { text: string; origin: number[] } {
  let out = ''
  const origin: number[] = []
  for (let i = 0; i < text.length; i++) {
    if (/\s/.test(text[i])) {
      if (out.endsWith(' ')) continue
      out += ' '
    } else {
      out += text[i]
    }
    origin.push(i)
  }
  return { text: out, origin }
}

/** The document range of the first match of `excerpt`, or null. */
export function findPassage(doc: PMNode, excerpt: string): { from: number; to: number } | null {
  if (!excerpt.trim()) return null
  const { text, positions } = indexText(doc)
  let start = text.indexOf(excerpt)
  let end = start + excerpt.length
  if (start < 0) {
    const haystack = collapse(text)
    const needle = collapse(excerpt.trim()).text
    const at = haystack.text.indexOf(needle)
    if (at < 0) return null
    start = haystack.origin[at]
    end = haystack.origin[at + needle.length - 1] + 1
  }
  while (start < end && positions[start] < 0) start++
  while (end > start && positions[end - 1] < 0) end--
  if (start >= end) return null
  return { from: positions[start], to: positions[end - 1] + 1 }
}
