// The assistant's text as the client core publishes it: typed blocks (the table is in
// client/chat/assistant_text.hpp). The page draws them; it never parses Markdown itself.

export type Inline =
  | { type: 'text'; text: string }
  | { type: 'strong' | 'em' | 'strike'; content: Inline[] }
  | { type: 'code'; text: string }
  | { type: 'link'; href: string; inert: boolean; content: Inline[] }
  | { type: 'image'; src: string; alt: string }
  | { type: 'break' }

export type Align = 'left' | 'center' | 'right' | null

export interface ListItem {
  type: 'item'
  /** Present on a task item only. */
  checked?: boolean
  content: Block[]
}

export type Block =
  | { type: 'paragraph'; content: Inline[] }
  | { type: 'heading'; level: number; content: Inline[] }
  | { type: 'list'; ordered: boolean; start?: number; tight: boolean; items: ListItem[] }
  | { type: 'quote'; content: Block[] }
  | { type: 'code'; language: string; text: string; startLine: number; lineNumbers: boolean }
  | { type: 'table'; align: Align[]; head: Inline[][]; rows: Inline[][][] }
  | { type: 'thematicBreak' }

/** A top-level block: `key` changes exactly when the block's own content does. */
export type TopBlock = Block & { key: string }

export type TableBlock = Extract<Block, { type: 'table' }>

/** The text a reader sees in `inlines` (an image counts as its description). */
export function inlineText(inlines: Inline[]): string {
  return inlines
    .map((n) => {
      switch (n.type) {
        case 'text':
        case 'code':
          return n.text
        case 'image':
          return n.alt
        case 'break':
          return '\n'
        default:
          return inlineText(n.content)
      }
    })
    .join('')
}

export type TableFormat = 'markdown' | 'csv' | 'tsv'

function tableCells(table: TableBlock): string[][] {
  return [table.head, ...table.rows].map((row) => row.map((cell) => inlineText(cell)))
}

function csvField(text: string): string {
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text
}

function markdownCell(text: string): string {
  return text.replace(/\\/g, '\\\\').replace(/\|/g, '\\|').replace(/\r?\n/g, ' ')
}

const kAlignRule: Record<string, string> = {
  left: ':---',
  center: ':---:',
  right: '---:',
}

/** The table as text: Markdown with its alignment, CSV (RFC 4180 quoting) or TSV. */
export function tableAs(table: TableBlock, format: TableFormat): string {
  const [head, ...rows] = tableCells(table)
  if (format === 'markdown') {
    const line = (cells: string[]) => `| ${cells.map(markdownCell).join(' | ')} |`
    const rule = `| ${table.align.map((a) => (a ? kAlignRule[a] : '---')).join(' | ')} |`
    return [line(head), rule, ...rows.map(line)].join('\n')
  }
  if (format === 'csv') {
    return [head, ...rows].map((cells) => cells.map(csvField).join(',')).join('\r\n')
  }
  const tsvField = (text: string) => text.replace(/[\t\r\n]+/g, ' ')
  return [head, ...rows].map((cells) => cells.map(tsvField).join('\t')).join('\n')
}

/** File extensions for a code block's download, by language; anything else is ".txt". */
const kExtensions: Record<string, string> = {
  c: 'c',
  cpp: 'cpp',
  'c++': 'cpp',
  css: 'css',
  csv: 'csv',
  go: 'go',
  html: 'html',
  java: 'java',
  javascript: 'js',
  js: 'js',
  json: 'json',
  jsx: 'jsx',
  markdown: 'md',
  md: 'md',
  mermaid: 'mmd',
  python: 'py',
  py: 'py',
  ruby: 'rb',
  rust: 'rs',
  sh: 'sh',
  bash: 'sh',
  shell: 'sh',
  sql: 'sql',
  ts: 'ts',
  typescript: 'ts',
  tsx: 'tsx',
  xml: 'xml',
  yaml: 'yaml',
  yml: 'yaml',
}

export function codeFileName(language: string): string {
  return `code.${kExtensions[language] ?? 'txt'}`
}

/** The name an image's download is saved under: the address's last path segment, if any. */
export function imageFileName(src: string): string {
  try {
    const last = new URL(src, 'https://x.invalid/').pathname.split('/').pop() ?? ''
    return last === '' ? 'image' : decodeURIComponent(last)
  } catch {
    return 'image'
  }
}

/** Offers `data` to the author as a file named `name` (the browser's download). */
export function downloadFile(name: string, data: Blob | string, type = 'text/plain') {
  const blob = typeof data === 'string' ? new Blob([data], { type }) : data
  const url = URL.createObjectURL(blob)
  const anchor = document.createElement('a')
  anchor.href = url
  anchor.download = name
  anchor.rel = 'noopener'
  document.body.appendChild(anchor)
  anchor.click()
  anchor.remove()
  setTimeout(() => URL.revokeObjectURL(url), 0)
}
