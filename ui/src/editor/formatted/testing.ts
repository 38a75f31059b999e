// Test helpers: documents written compactly, a text-only shape of a document to compare, and
// the layout calls jsdom lacks (the engine measures the caret when it scrolls).
import { Node as PMNode } from 'prosemirror-model'
import { EditorState, TextSelection, type Plugin } from 'prosemirror-state'
import { schema } from '../schema'
import { findPassage } from './reveal'

export function stubLayout() {
  const rect = () => ({ top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0, x: 0, y: 0 })
  const proto = Range.prototype as unknown as Record<string, unknown>
  proto.getClientRects ??= () => []
  proto.getBoundingClientRect ??= rect
}

type Json = Record<string, unknown>
export const txt = (text: string, ...marks: string[]): Json =>
  marks.length
    ? { type: 'text', text, marks: marks.map((type) => ({ type })) }
    : { type: 'text', text }
export const p = (...content: Json[]): Json => ({ type: 'paragraph', content })
export const h = (level: number, ...content: Json[]): Json => ({
  type: 'heading',
  attrs: { level },
  content,
})
export const fn = (id: string, body: string, label = ''): Json => ({
  type: 'footnoteReference',
  attrs: { id, body, label },
})
export const wrap = (type: string, ...content: Json[]): Json => ({ type, content })
export const doc = (...content: Json[]) => ({ type: 'doc' as const, content })

export function node(tree: Json): PMNode {
  return PMNode.fromJSON(schema, tree)
}

/** A compact, comparable form: `p(a **b**)`, `ul(li(p(x)))`, `h2(Title)`, `fn[1:body]`. */
export function shape(node: PMNode): string {
  if (node.isText) {
    const marks = node.marks.map((mark) => mark.type.name)
    return marks.length ? `<${marks.join('+')}>${node.text}` : node.text!
  }
  const names: Record<string, string> = {
    paragraph: 'p',
    blockquote: 'quote',
    bulletList: 'ul',
    orderedList: 'ol',
    listItem: 'li',
    hardBreak: 'br',
    pageBreak: 'pagebreak',
  }
  if (node.type.name === 'footnoteReference') return `fn[${node.attrs.label}:${node.attrs.body}]`
  if (node.type.name === 'heading') return `h${node.attrs.level}(${children(node)})`
  const name = names[node.type.name] ?? node.type.name
  return node.isLeaf ? name : `${name}(${children(node)})`
}

function children(node: PMNode): string {
  const parts: string[] = []
  node.forEach((child) => parts.push(shape(child)))
  return parts.join(node.inlineContent ? '' : ' ')
}

/** A state over `tree` with the excerpt selected; `^excerpt` puts a caret before it, `excerpt^` after it. */
export function stateWith(tree: Json, where: string, plugins: Plugin[] = []): EditorState {
  const state = EditorState.create({ doc: node(tree), plugins })
  const caretBefore = where.startsWith('^')
  const caretAfter = where.endsWith('^')
  const found = findPassage(state.doc, where.replace(/^\^|\^$/g, ''))
  if (!found) throw new Error(`no "${where}" in the document`)
  const from = caretAfter ? found.to : found.from
  const to = caretBefore ? found.from : found.to
  return state.apply(state.tr.setSelection(TextSelection.create(state.doc, from, to)))
}
