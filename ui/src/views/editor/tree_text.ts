// The text of a content tree as the status line counts it: text blocks joined by blank lines,
// hard breaks as line breaks.
import type { TreeJson } from '../../editor/surface'

interface Node {
  type?: unknown
  text?: unknown
  content?: unknown
}

const childrenOf = (node: Node): Node[] => (Array.isArray(node.content) ? node.content : [])

/** The blocks' texts in order; a block holding blocks gives theirs. */
function blockTexts(node: Node, out: string[]): void {
  const children = childrenOf(node)
  const inline = children.length > 0 && children.every((child) => !isBlock(child))
  if (inline || (children.length === 0 && node.type !== 'doc')) {
    out.push(children.map(inlineText).join(''))
    return
  }
  for (const child of children) blockTexts(child, out)
}

const isBlock = (node: Node) =>
  node.type !== 'text' && node.type !== 'hardBreak' && node.type !== 'footnoteReference'

function inlineText(node: Node): string {
  if (node.type === 'hardBreak') return '\n'
  return typeof node.text === 'string' ? node.text : ''
}

export function treeText(tree: TreeJson): string {
  const blocks: string[] = []
  blockTexts(tree, blocks)
  return blocks.filter((text) => text !== '').join('\n\n')
}
