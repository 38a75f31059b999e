// Plain text into the formatted view.
//
// | clipboard text                                   | inserted as                          |
// |--------------------------------------------------|--------------------------------------|
// | looks like Markdown (the Markdown views' rule)   | literally: paragraphs at runs of two |
// |                                                  | or more newlines, single newlines as |
// |                                                  | hard breaks, replacing the selection |
// | anything else                                    | the engine's own paste handling      |
//
// The menu's "Paste" inserts the clipboard's plain text the literal way too.
import { Fragment, Slice, type Node as PMNode } from 'prosemirror-model'
import { schema } from '../schema'

function paragraph(block: string): PMNode {
  const inline: PMNode[] = []
  block.split('\n').forEach((line, i) => {
    if (i > 0) inline.push(schema.nodes.hardBreak.create())
    if (line) inline.push(schema.text(line))
  })
  return schema.nodes.paragraph.create(null, inline)
}

/** The text as plain paragraphs, open at both ends so its first and last join the context. */
export function literalSlice(text: string): Slice {
  const blocks = text.replace(/\r\n?/g, '\n').split(/\n{2,}/)
  return new Slice(Fragment.from(blocks.map(paragraph)), 1, 1)
}
