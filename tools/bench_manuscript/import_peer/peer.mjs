// The peer for DOCX import: mammoth.js converting a DOCX to HTML (footnotes included, as
// mammoth writes them by default). Prints one JSON line: the median of the timed runs.
//   node peer.mjs FILE.docx [repetitions=5]
import { readFile } from 'node:fs/promises'
import mammoth from 'mammoth'

const [file, repetitionsArg] = process.argv.slice(2)
const repetitions = Number(repetitionsArg ?? 5)
const buffer = await readFile(file)

const convert = async () => (await mammoth.convertToHtml({ buffer })).value
const html = await convert() // warm-up, and the footnote count
const times = []
for (let i = 0; i < repetitions; i++) {
  const start = process.hrtime.bigint()
  await convert()
  times.push(Number(process.hrtime.bigint() - start) / 1e6)
}
times.sort((a, b) => a - b)
const footnotes = (html.match(/id="footnote-ref-/g) ?? []).length
console.log(JSON.stringify({ file, median_ms: times[Math.floor(times.length / 2)], footnotes }))
