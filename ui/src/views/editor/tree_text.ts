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

// The texts of each top-level block, kept while its object lives: the formatted view reuses the
// objects of the blocks a change did not touch, so a recount after a keystroke walks one block.
const topLevelTexts = new WeakMap<object, string[]>()

export function treeText(tree: TreeJson): string {
  const blocks: string[] = []
  const children = childrenOf(tree)
  if (children.every((child) => typeof child === 'object' && child !== null && isBlock(child))) {
    for (const child of children) {
      let texts = topLevelTexts.get(child)
      if (!texts) {
        texts = []
        blockTexts(child, texts)
        topLevelTexts.set(child, texts)
      }
      blocks.push(...texts)
    }
  } else {
    blockTexts(tree, blocks) // inline content at the top: not this format's, read as it comes
  }
  return blocks.filter((text) => text !== '').join('\n\n')
}
