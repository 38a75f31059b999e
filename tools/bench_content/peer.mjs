// JavaScript peers of the content benchmark, run in node with the page's own libraries:
// prosemirror-model for the tree, prosemirror-markdown (markdown-it) for Markdown, and
// Intl.Segmenter for counting.
//   node peer.mjs <ui-dir> time novel.json...          → JSON lines of timings (ms)
//   node peer.mjs <ui-dir> once md|tree|count file     → one conversion, for peak memory
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'

const [uiDir, mode, ...rest] = process.argv.slice(2)
const require = createRequire(path.join(path.resolve(uiDir), 'package.json'))
const { Schema, Node } = require('prosemirror-model')
const { MarkdownSerializer, MarkdownParser, defaultMarkdownSerializer } = require('prosemirror-markdown')
const MarkdownIt = require('markdown-it')

const schema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: { group: 'block', content: 'inline*', attrs: { textAlign: { default: null } } },
    heading: { group: 'block', content: 'inline*', attrs: { level: { default: 1 }, textAlign: { default: null } } },
    blockquote: { group: 'block', content: 'block+' },
    bulletList: { group: 'block', content: 'listItem+' },
    orderedList: { group: 'block', content: 'listItem+', attrs: { start: { default: 1 } } },
    listItem: { content: 'block+' },
    codeBlock: { group: 'block', content: 'text*', marks: '', code: true, attrs: { language: { default: null } } },
    horizontalRule: { group: 'block' },
    pageBreak: { group: 'block', atom: true, attrs: { kind: { default: 'page' } } },
    text: { group: 'inline' },
    hardBreak: { inline: true, group: 'inline', leafText: () => '\n' },
    footnoteReference: {
      inline: true,
      group: 'inline',
      atom: true,
      attrs: { id: { default: '' }, body: { default: '' }, label: { default: '' } },
    },
  },
  marks: {
    bold: {}, italic: {}, strike: {}, code: {}, underline: {}, highlight: {}, subscript: {}, superscript: {},
    link: { attrs: { href: { default: '' } }, inclusive: false },
  },
})

const d = defaultMarkdownSerializer
const serializer = new MarkdownSerializer(
  {
    paragraph: d.nodes.paragraph,
    heading: d.nodes.heading,
    blockquote: d.nodes.blockquote,
    bulletList: d.nodes.bullet_list,
    orderedList: (state, node) => d.nodes.ordered_list(state, { ...node, attrs: { order: node.attrs.start }, forEach: node.forEach.bind(node), childCount: node.childCount }),
    listItem: d.nodes.list_item,
    codeBlock: (state, node) => d.nodes.code_block(state, { ...node, attrs: { params: node.attrs.language ?? '' }, textContent: node.textContent }),
    horizontalRule: d.nodes.horizontal_rule,
    pageBreak: (state, node) => {
      state.write(`<!-- wrendle-${node.attrs.kind}-break -->`)
      state.closeBlock(node)
    },
    text: d.nodes.text,
    hardBreak: d.nodes.hard_break,
    footnoteReference: (state, node) => state.write(`[^${node.attrs.label}]`),
  },
  {
    bold: d.marks.strong,
    italic: d.marks.em,
    strike: { open: '~~', close: '~~', mixable: true, expelEnclosingWhitespace: true },
    code: d.marks.code,
    underline: { open: '<u>', close: '</u>', mixable: true },
    highlight: { open: '==', close: '==', mixable: true, expelEnclosingWhitespace: true },
    subscript: { open: '<sub>', close: '</sub>', mixable: true },
    superscript: { open: '<sup>', close: '</sup>', mixable: true },
    link: d.marks.link,
  },
)

const parser = new MarkdownParser(schema, MarkdownIt('commonmark', { html: false }).enable('strikethrough'), {
  blockquote: { block: 'blockquote' },
  paragraph: { block: 'paragraph' },
  list_item: { block: 'listItem' },
  bullet_list: { block: 'bulletList' },
  ordered_list: { block: 'orderedList', getAttrs: (tok) => ({ start: +(tok.attrGet('start') ?? 1) }) },
  heading: { block: 'heading', getAttrs: (tok) => ({ level: +tok.tag.slice(1) }) },
  code_block: { block: 'codeBlock', noCloseToken: true },
  fence: { block: 'codeBlock', getAttrs: (tok) => ({ language: tok.info || null }), noCloseToken: true },
  hr: { node: 'horizontalRule' },
  hardbreak: { node: 'hardBreak' },
  em: { mark: 'italic' },
  strong: { mark: 'bold' },
  s: { mark: 'strike' },
  link: { mark: 'link', getAttrs: (tok) => ({ href: tok.attrGet('href') }) },
  code_inline: { mark: 'code', noCloseToken: true },
})

// Tree JSON text → Markdown, the whole document at once.
function treeToMarkdown(json) {
  return serializer.serialize(Node.fromJSON(schema, JSON.parse(json)))
}

// The same, one chapter (from a level-1 heading to the next) at a time.
function treeToMarkdownByChapter(json) {
  const doc = Node.fromJSON(schema, JSON.parse(json))
  const parts = []
  let chapter = []
  const flush = () => {
    if (chapter.length) parts.push(serializer.serialize(schema.node('doc', null, chapter)))
    chapter = []
  }
  doc.forEach((block) => {
    if (block.type.name === 'heading' && block.attrs.level === 1) flush()
    chapter.push(block)
  })
  flush()
  return parts.join('\n\n')
}

function markdownToTree(markdown) {
  return JSON.stringify(parser.parse(markdown).toJSON())
}

const words = new Intl.Segmenter(undefined, { granularity: 'word' })
const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' })
function count(text) {
  const trimmed = text.trim()
  let w = 0
  for (const s of words.segment(trimmed)) if (s.isWordLike) w++
  let c = 0
  const it = graphemes.segment(trimmed.replace(/[\r\n]/g, ''))[Symbol.iterator]()
  while (!it.next().done) c++
  return { words: w, characters: c }
}

function median(fn, runs) {
  fn() // warm-up
  const times = []
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint()
    fn()
    times.push(Number(process.hrtime.bigint() - t0) / 1e6)
  }
  times.sort((a, b) => a - b)
  return times[Math.floor(times.length / 2)]
}

if (mode === 'time') {
  // The whole-document serialiser is quadratic and Intl.Segmenter slows down on long strings:
  // those forms run only up to these sizes, their per-chapter / per-paragraph forms on all.
  const wholeLimit = Number(process.env.PEER_WHOLE_LIMIT_BYTES ?? 1.7e6)
  const countLimit = Number(process.env.PEER_COUNT_LIMIT_BYTES ?? 0.15e6)
  for (const file of rest) {
    const json = readFileSync(file, 'utf8')
    const markdown = treeToMarkdownByChapter(json)
    const doc = Node.fromJSON(schema, JSON.parse(json))
    const text = doc.textBetween(0, doc.content.size, '\n\n')
    const runs = 3
    const result = { file, bytes: Buffer.byteLength(json) }
    result.tree_to_markdown_chapters = median(() => treeToMarkdownByChapter(json), runs)
    if (result.bytes <= wholeLimit) result.tree_to_markdown_whole = median(() => treeToMarkdown(json), 1)
    result.markdown_to_tree = median(() => markdownToTree(markdown), runs)
    result.count_by_paragraph = median(() => text.split('\n\n').map(count), runs)
    if (result.bytes <= countLimit) result.count_words_and_characters = median(() => count(text), 1)
    console.log(JSON.stringify(result))
  }
} else if (mode === 'once') {
  const [what, file] = rest
  const input = readFileSync(file, 'utf8')
  const out = what === 'md' ? treeToMarkdownByChapter(input) : what === 'tree' ? markdownToTree(input) : JSON.stringify(count(input))
  process.stdout.write(String(out.length) + '\n')
} else {
  console.error('usage: node peer.mjs <ui-dir> time novel.json... | once md|tree|count file')
  process.exit(2)
}
