import { describe, expect, it } from 'vitest'
import { DOMParser, DOMSerializer, Node } from 'prosemirror-model'
import { schema } from './schema'
import { readExamples } from './fixtures'

const treeFiles: Array<[string, 'input' | 'expected']> = [
  ['markdown_roundtrip.txt', 'input'],
  ['markdown_read.txt', 'expected'],
  ['html.txt', 'input'],
]

describe('editor schema', () => {
  for (const [file, side] of treeFiles) {
    for (const example of readExamples(file)) {
      it(`reads and writes the tree of "${example.label}" byte for byte`, () => {
        const json = example[side]
        const node = Node.fromJSON(schema, JSON.parse(json))
        node.check()
        expect(JSON.stringify(node.toJSON())).toBe(json)
      })
    }
  }

  for (const example of readExamples('html.txt')) {
    it(`agrees on the HTML of "${example.label}"`, () => {
      const node = Node.fromJSON(schema, JSON.parse(example.input))
      const host = document.createElement('div')
      host.appendChild(
        DOMSerializer.fromSchema(schema).serializeFragment(node.content, { document }),
      )
      expect(host.innerHTML).toBe(example.expected)

      const pasted = document.createElement('div')
      pasted.innerHTML = example.expected
      const parsed = DOMParser.fromSchema(schema).parse(pasted)
      expect(JSON.stringify(parsed.toJSON())).toBe(example.input)
    })
  }

  it('reads a page break of another kind as a page break', () => {
    const pasted = document.createElement('div')
    pasted.innerHTML = '<div data-wrendle-page-break data-wrendle-break-kind="chapter"></div>'
    const doc = DOMParser.fromSchema(schema).parse(pasted)
    expect(doc.firstChild?.type.name).toBe('pageBreak')
    expect(doc.firstChild?.attrs.kind).toBe('page')
  })
})
