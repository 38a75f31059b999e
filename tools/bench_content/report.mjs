// Prints the content benchmark's table: native and peer times side by side, the ratios, the
// native linearity series and peak memory.  node report.mjs <results-dir> <novel-words>
import { readFileSync } from 'node:fs'
import path from 'node:path'

const [dir, words] = process.argv.slice(2)
const native = JSON.parse(readFileSync(path.join(dir, 'native.json'), 'utf8')).benchmarks
const peer = readFileSync(path.join(dir, 'peer.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l))
const memory = JSON.parse(readFileSync(path.join(dir, 'memory.json'), 'utf8'))

const mb = (bytes) => (bytes / 1e6).toFixed(2) + 'MB'
// Medians of the repetitions when there are some.
const nativeMs = (name, bytes) =>
  (native.find((b) => b.name === `${name}/${mb(bytes)}_median`) ?? native.find((b) => b.name === `${name}/${mb(bytes)}`))
    ?.real_time
const fmt = (v) => (v === undefined ? '-' : v < 10 ? v.toFixed(2) : v.toFixed(0))
const ratio = (a, b) => (a === undefined || b === undefined ? '-' : (a / b).toFixed(1) + '×')

const novel = peer.find((p) => p.file.endsWith(`novel-${words}.json`))
const rows = [
  ['tree → Markdown (whole document)', 'tree_to_markdown', 'tree_to_markdown_whole'],
  ['tree → Markdown (peer per chapter)', 'tree_to_markdown', 'tree_to_markdown_chapters'],
  ['Markdown → tree', 'markdown_to_tree', 'markdown_to_tree'],
  ['counting (peer per paragraph)', 'count_words_and_characters', 'count_by_paragraph'],
  ['counting (peer whole text)', 'count_words_and_characters', 'count_words_and_characters'],
]
console.log(`\nNovel of ${words} words, ${mb(novel.bytes)} of tree JSON (median ms; ratio = peer / native)`)
console.log('task'.padEnd(38) + 'native'.padStart(10) + 'peer'.padStart(12) + 'ratio'.padStart(10))
for (const [label, n, p] of rows) {
  const a = nativeMs(n, novel.bytes)
  const b = novel[p]
  console.log(label.padEnd(38) + fmt(a).padStart(10) + fmt(b).padStart(12) + ratio(b, a).padStart(10))
}

console.log('\nBy size (ms): native tree→md, md→tree, counting | peer per chapter, whole, md→tree, count per paragraph')
const series = peer.filter((p) => p !== novel).sort((a, b) => a.bytes - b.bytes)
for (const p of series) {
  const cols = [
    nativeMs('tree_to_markdown', p.bytes),
    nativeMs('markdown_to_tree', p.bytes),
    nativeMs('count_words_and_characters', p.bytes),
    p.tree_to_markdown_chapters,
    p.tree_to_markdown_whole,
    p.markdown_to_tree,
    p.count_by_paragraph,
  ]
  console.log(mb(p.bytes).padEnd(10) + cols.map((c) => fmt(c).padStart(9)).join(''))
}
console.log('\nNative time for twice the input (limit 2.3×):')
for (let i = 1; i < series.length; i++) {
  const [a, b] = [series[i - 1], series[i]]
  const step = (name) => ratio(nativeMs(name, b.bytes), nativeMs(name, a.bytes))
  console.log(
    `${mb(a.bytes)} → ${mb(b.bytes)}: tree→md ${step('tree_to_markdown')}, md→tree ${step('markdown_to_tree')}, counting ${step('count_words_and_characters')}`,
  )
}
const kb = (k) => (k / 1024).toFixed(0) + ' MB'
console.log(
  `\nPeak memory (whole process): native md ${kb(memory.native_md)}, tree ${kb(memory.native_tree)}; ` +
    `peer md ${kb(memory.peer_md)}, tree ${kb(memory.peer_tree)}`,
)
