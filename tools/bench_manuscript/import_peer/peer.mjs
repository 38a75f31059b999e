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
// Wall time and the process's CPU time (user and system, every thread: the garbage collector's
// helpers included), since the machine may be shared.
const times = []
const cpuTimes = []
for (let i = 0; i < repetitions; i++) {
  const start = process.hrtime.bigint()
  const cpu = process.cpuUsage()
  await convert()
  const used = process.cpuUsage(cpu)
  times.push(Number(process.hrtime.bigint() - start) / 1e6)
  cpuTimes.push((used.user + used.system) / 1000)
}
const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)]
const footnotes = (html.match(/id="footnote-ref-/g) ?? []).length
console.log(JSON.stringify({ file, median_ms: median(times), cpu_ms: median(cpuTimes), footnotes }))
