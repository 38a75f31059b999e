import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { EditorView } from 'prosemirror-view'
import { doc, h, p, shape, stateWith, stubLayout, txt } from './testing'
import { largePasteSlice, literalSlice, pasteInParts, type PasteInParts } from './paste'

beforeAll(stubLayout)

/**
 * A view over `tree` with `where` selected whose transactions reach the paste (as the surface's
 * do), and a schedule the test runs by hand.
 */
function setUp(tree: ReturnType<typeof doc>, where: string) {
  const follow: { parts: PasteInParts | null } = { parts: null }
  const view: EditorView = new EditorView(document.createElement('div'), {
    state: stateWith(tree, where),
    dispatchTransaction(tr) {
      view.updateState(view.state.apply(tr))
      follow.parts?.map(tr)
    },
  })
  const queue: (() => void)[] = []
  const drain = (between?: () => void) => {
    for (let run = queue.shift(); run; run = queue.shift()) {
      between?.()
      run()
    }
  }
  return { view, queue, drain, follow, schedule: (run: () => void) => void queue.push(run) }
}

const views: EditorView[] = []
afterEach(() => views.splice(0).forEach((view) => view.destroy()))

const many = (n: number) => Array.from({ length: n }, (_, i) => `Block ${i + 1} **strong**`)

describe('a large paste goes in a part at a time', () => {
  // Each case's result must be the one-shot paste's: the same document and the caret after it.
  const cases = [
    { label: 'a caret inside a paragraph', tree: doc(p(txt('abcd'))), where: 'ab^' },
    {
      label: 'a selection over two blocks',
      tree: doc(p(txt('abcd')), h(2, txt('efgh'))),
      where: 'cd',
    },
    { label: 'a caret at the end of the document', tree: doc(p(txt('end'))), where: 'end^' },
  ]
  for (const { label, tree, where } of cases) {
    it(label, () => {
      const { view, queue, drain, schedule } = setUp(tree, where)
      views.push(view)
      const slice = literalSlice(many(400).join('\n\n'))
      const once = view.state.apply(view.state.tr.replaceSelection(slice))
      let ended = 0
      expect(pasteInParts(view, slice, schedule, () => ended++)).not.toBeNull()
      expect(view.dom.getAttribute('aria-busy')).toBe('true')
      expect(queue.length).toBe(1)
      drain()
      expect(shape(view.state.doc)).toBe(shape(once.doc))
      expect(view.state.selection.from).toBe(once.selection.from)
      expect(view.dom.hasAttribute('aria-busy')).toBe(false)
      expect(ended).toBe(1)
    })
  }

  it('follows the author typing between parts', () => {
    const { view, drain, follow, schedule } = setUp(doc(p(txt('abcd'))), 'ab^')
    views.push(view)
    const slice = literalSlice(many(300).join('\n\n'))
    follow.parts = pasteInParts(view, slice, schedule, () => {})
    let typed = 0
    drain(() => {
      if (typed++ < 3) view.dispatch(view.state.tr.insertText('x', 1)) // before the paste
    })
    const text = view.state.doc.textBetween(0, view.state.doc.content.size, '|')
    expect(
      text.startsWith(`${'x'.repeat(Math.min(typed, 3))}abBlock 1 **strong**|Block 2 **strong**|`),
    ).toBe(true)
    expect(text.endsWith('|Block 299 **strong**|Block 300 **strong**cd')).toBe(true)
    expect(view.state.doc.childCount).toBe(300)
  })

  it('stops where it was when cancelled, and tells', () => {
    const { view, queue, schedule } = setUp(doc(p(txt('abcd'))), 'ab^')
    views.push(view)
    let ended = 0
    const parts = pasteInParts(view, literalSlice(many(400).join('\n\n')), schedule, () => ended++)
    queue.shift()!()
    const blocks = view.state.doc.childCount
    parts!.cancel()
    queue.splice(0).forEach((run) => run())
    expect(view.state.doc.childCount).toBe(blocks)
    expect(view.dom.hasAttribute('aria-busy')).toBe(false)
    expect(ended).toBe(1)
  })

  it('leaves what is no case for parts to a paste at once', () => {
    const inList = doc({
      type: 'bulletList',
      content: [{ type: 'listItem', content: [p(txt('item'))] }],
    })
    const cases = [
      { tree: doc(p(txt('abcd'))), where: 'ab^', text: 'one\n\ntwo' }, // two blocks
      { tree: inList, where: 'item^', text: many(50).join('\n\n') }, // not a top-level block
    ]
    for (const { tree, where, text } of cases) {
      const { view, queue, schedule } = setUp(tree, where)
      views.push(view)
      const before = view.state.doc
      expect(pasteInParts(view, literalSlice(text), schedule, () => {})).toBeNull()
      expect(view.state.doc).toBe(before)
      expect(queue.length).toBe(0)
    }
  })
})

describe('the clipboard of a large paste', () => {
  const context = () => stateWith(doc(p(txt('x'))), 'x^').selection.$from
  const cases = [
    {
      label: 'Markdown-looking text, literally',
      text: '# One\n\ntwo',
      html: '<p>ignored</p>',
      shape: 'p(# One) p(two)',
    },
    {
      label: 'HTML by the schema',
      text: 'One two',
      html: '<h2>One</h2><p><em>two</em></p>',
      shape: 'h2(One) p(<italic>two)',
    },
    {
      label: 'plain text, a paragraph per line',
      text: 'one\ntwo\n\nthree',
      html: '',
      shape: 'p(one) p(two) p(three)',
    },
  ]
  for (const c of cases) {
    it(c.label, () => {
      const slice = largePasteSlice(c.text, c.html, context())
      const blocks: string[] = []
      slice.content.forEach((block) => void blocks.push(shape(block)))
      expect(blocks.join(' ')).toBe(c.shape)
    })
  }
})
