// Writes a generated novel as tree JSON (the editor's form) to standard output: chapters with
// headings, paragraphs with emphasis, footnotes, lists, quotes, code and page breaks. Seeded,
// so the same arguments always give the same text.
//   node generate_novel.mjs [words=150000] [seed=7]
const targetWords = Number(process.argv[2] ?? 150000)
let seed = Number(process.argv[3] ?? 7) >>> 0

function random() {
  // xorshift32
  seed ^= seed << 13
  seed >>>= 0
  seed ^= seed >>> 17
  seed ^= seed << 5
  seed >>>= 0
  return seed / 0x100000000
}
const pick = (list) => list[Math.floor(random() * list.length)]

const vocabulary = (
  'the a of and to in was she he it that her his with for on had at as but not by ' +
  'lantern harbour winter letter silence river morning window stone garden whisper ' +
  'shadow journey promise mirror evening question answer distance memory island ' +
  'quietly suddenly never almost always slowly carefully perhaps tomorrow yesterday ' +
  'walked remembered opened listened wondered carried followed noticed returned ' +
  'café naïve façade Zoë Ångström über coöperate — “quoted” it’s don’t 1847 3.14'
).split(' ')

function sentence() {
  const n = 6 + Math.floor(random() * 14)
  const words = []
  for (let i = 0; i < n; i++) words.push(pick(vocabulary))
  words[0] = words[0][0].toUpperCase() + words[0].slice(1)
  return { words: n, text: words.join(' ') + pick(['.', '.', '.', '?', '!', '…']) }
}

let footnoteCount = 0
function paragraphContent() {
  const content = []
  let words = 0
  const sentences = 2 + Math.floor(random() * 5)
  for (let s = 0; s < sentences; s++) {
    const { words: n, text } = sentence()
    words += n
    const roll = random()
    if (roll < 0.15) {
      const cut = text.indexOf(' ', 10)
      if (cut > 0) {
        content.push({ type: 'text', text: text.slice(0, cut + 1) })
        content.push({ type: 'text', marks: [{ type: pick(['bold', 'italic']) }], text: text.slice(cut + 1, -1) })
        content.push({ type: 'text', text: text.slice(-1) + ' ' })
        continue
      }
    } else if (roll < 0.2) {
      footnoteCount++
      content.push({ type: 'text', text: text })
      content.push({
        type: 'footnoteReference',
        attrs: { id: `markdown-${footnoteCount}`, body: sentence().text, label: String(footnoteCount) },
      })
      content.push({ type: 'text', text: ' ' })
      continue
    }
    content.push({ type: 'text', text: text + ' ' })
  }
  // Join adjacent unmarked texts and trim the end, as the editor stores them.
  const joined = []
  for (const node of content) {
    const last = joined[joined.length - 1]
    if (last && node.type === 'text' && last.type === 'text' && !last.marks && !node.marks) last.text += node.text
    else joined.push(node)
  }
  const last = joined[joined.length - 1]
  if (last.type === 'text') last.text = last.text.trimEnd()
  return { content: joined.filter((n) => n.type !== 'text' || n.text !== ''), words }
}

const paragraph = (content) => ({ type: 'paragraph', attrs: { textAlign: null }, content })

const blocks = []
let words = 0
let chapter = 0
while (words < targetWords) {
  chapter++
  if (chapter > 1) blocks.push({ type: 'pageBreak', attrs: { kind: 'page' } })
  blocks.push({
    type: 'heading',
    attrs: { level: 1, textAlign: null },
    content: [{ type: 'text', text: `Chapter ${chapter}` }],
  })
  const paragraphs = 25 + Math.floor(random() * 20)
  for (let p = 0; p < paragraphs && words < targetWords; p++) {
    const roll = random()
    const { content, words: n } = paragraphContent()
    words += n
    if (roll < 0.05) {
      blocks.push({ type: 'blockquote', content: [paragraph(content)] })
    } else if (roll < 0.09) {
      const items = []
      for (let i = 0; i < 3; i++) {
        const item = paragraphContent()
        words += item.words
        items.push({ type: 'listItem', content: [paragraph(item.content)] })
      }
      blocks.push(random() < 0.5 ? { type: 'bulletList', content: items } : { type: 'orderedList', attrs: { start: 1 }, content: items })
      blocks.push(paragraph(content))
    } else if (roll < 0.1) {
      blocks.push({ type: 'horizontalRule' })
      blocks.push(paragraph(content))
    } else {
      blocks.push(paragraph(content))
    }
  }
}
process.stdout.write(JSON.stringify({ type: 'doc', content: blocks }))
