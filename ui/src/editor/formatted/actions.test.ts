import { describe, expect, it } from 'vitest'
import type { EditorState, Transaction } from 'prosemirror-state'
import type { EditorAction } from '../surface'
import { activeStates, applyLink, blockCommands, linkTarget, splitListItem } from './actions'
import { doc, h, p, shape, stateWith, txt, wrap } from './testing'

function run(state: EditorState, command = blockCommands.paragraph!): EditorState {
  let next = state
  const done = command(state, (tr: Transaction) => (next = state.apply(tr)))
  expect(done).toBe(true)
  return next
}

const twoParagraphs = doc(p(txt('one two')), p(txt('three')))

describe('formatted actions', () => {
  const rows: Array<{
    label: string
    tree: ReturnType<typeof doc>
    at: string
    action: EditorAction
    expected: string
    selected?: string
  }> = [
    {
      label: 'bold on a word',
      tree: twoParagraphs,
      at: 'two',
      action: 'bold',
      expected: 'doc(p(one <bold>two) p(three))',
      selected: 'two',
    },
    {
      label: 'bold off again',
      tree: doc(p(txt('one '), txt('two', 'bold'))),
      at: 'two',
      action: 'bold',
      expected: 'doc(p(one two))',
    },
    {
      label: 'highlight',
      tree: twoParagraphs,
      at: 'one',
      action: 'highlight',
      expected: 'doc(p(<highlight>one two) p(three))',
    },
    {
      label: 'heading 2',
      tree: twoParagraphs,
      at: '^one',
      action: 'heading2',
      expected: 'doc(h2(one two) p(three))',
    },
    {
      label: 'the same heading level toggles back',
      tree: doc(h(2, txt('one'))),
      at: '^one',
      action: 'heading2',
      expected: 'doc(p(one))',
    },
    {
      label: 'another heading level replaces it',
      tree: doc(h(2, txt('one'))),
      at: '^one',
      action: 'heading1',
      expected: 'doc(h1(one))',
    },
    {
      label: 'paragraph',
      tree: doc(h(3, txt('one'))),
      at: '^one',
      action: 'paragraph',
      expected: 'doc(p(one))',
    },
    {
      label: 'quote wraps',
      tree: twoParagraphs,
      at: 'two',
      action: 'quote',
      expected: 'doc(quote(p(one two)) p(three))',
    },
    {
      label: 'quote lifts out',
      tree: doc(wrap('blockquote', p(txt('one')))),
      at: 'one',
      action: 'quote',
      expected: 'doc(p(one))',
    },
    {
      label: 'bullet list, one item per block',
      tree: twoParagraphs,
      at: 'two\n\nthree',
      action: 'bulletList',
      expected: 'doc(ul(li(p(one two)) li(p(three))))',
      selected: 'two\n\nthree',
    },
    {
      label: 'bullet list off for the selected item only',
      tree: doc(
        wrap(
          'bulletList',
          wrap('listItem', p(txt('a'))),
          wrap('listItem', p(txt('b'))),
          wrap('listItem', p(txt('c'))),
        ),
      ),
      at: 'b',
      action: 'bulletList',
      expected: 'doc(ul(li(p(a))) p(b) ul(li(p(c))))',
      selected: 'b',
    },
    {
      label: 'numbered list turns a bullet list into a numbered one',
      tree: doc(wrap('bulletList', wrap('listItem', p(txt('a'))))),
      at: 'a',
      action: 'numberedList',
      expected: 'doc(ol(li(p(a))))',
    },
    {
      label: 'page break splits the paragraph',
      tree: twoParagraphs,
      at: 'one^',
      action: 'pageBreak',
      expected: 'doc(p(one) pagebreak p( two) p(three))',
    },
    {
      label: 'page break at the end gets a paragraph after it',
      tree: doc(p(txt('end'))),
      at: 'end^',
      action: 'pageBreak',
      expected: 'doc(p(end) pagebreak p())',
    },
    {
      label: 'page break at a block start goes before it',
      tree: doc(p(txt('start'))),
      at: '^start',
      action: 'pageBreak',
      expected: 'doc(pagebreak p(start))',
    },
  ]
  for (const row of rows) {
    it(row.label, () => {
      const state = run(stateWith(row.tree, row.at), blockCommands[row.action])
      expect(shape(state.doc)).toBe(row.expected)
      if (row.selected !== undefined) {
        const { from, to } = state.selection
        expect(state.doc.textBetween(from, to, '\n\n')).toBe(row.selected)
      }
    })
  }

  it('Enter in a list item starts a new item, and in an empty last one leaves the list', () => {
    const list = doc(wrap('bulletList', wrap('listItem', p(txt('ab')))))
    let state = run(stateWith(list, 'a^'), splitListItem)
    expect(shape(state.doc)).toBe('doc(ul(li(p(a)) li(p(b))))')
    state = run(stateWith(list, 'ab^'), splitListItem)
    expect(shape(state.doc)).toBe('doc(ul(li(p(ab)) li(p())))')
    state = run(state, splitListItem)
    expect(shape(state.doc)).toBe('doc(ul(li(p(ab))) p())')
  })

  it('answers the active states at the selection', () => {
    const tree = doc(
      h(2, txt('Title')),
      wrap(
        'blockquote',
        wrap('orderedList', wrap('listItem', p(txt('one '), txt('bold', 'bold', 'italic')))),
      ),
    )
    const cases: Array<[string, Partial<Record<EditorAction, boolean>>]> = [
      ['Title', { heading2: true, heading1: false, paragraph: false, quote: false, bold: false }],
      [
        'bold',
        {
          paragraph: true,
          quote: true,
          numberedList: true,
          bulletList: false,
          bold: true,
          italic: true,
          code: false,
        },
      ],
      ['one bold', { bold: true, italic: true }],
      ['one', { bold: false }],
    ]
    for (const [at, expected] of cases) {
      expect(activeStates(stateWith(tree, at)), at).toMatchObject(expected)
    }
  })

  it('links the selection, edits the whole link under the caret, and removes it when blank', () => {
    const tree = doc(
      p(
        txt('see '),
        {
          type: 'text',
          text: 'the site',
          marks: [{ type: 'link', attrs: { href: 'https://a.example' } }],
        },
        txt(' now'),
      ),
    )
    const caret = stateWith(tree, 'the ^')
    const target = linkTarget(caret)!
    expect(target).toMatchObject({ href: 'https://a.example' })
    expect(caret.doc.textBetween(target.from, target.to)).toBe('the site')

    const changed = caret.apply(applyLink(caret, target.from, target.to, '  https://b.example  '))
    const link = changed.doc.nodeAt(target.from)!.marks[0]
    expect(link.attrs.href).toBe('https://b.example')
    expect(shape(changed.doc)).toBe('doc(p(see <link>the site now))')

    const removed = caret.apply(applyLink(caret, target.from, target.to, '   '))
    expect(shape(removed.doc)).toBe('doc(p(see the site now))')

    expect(linkTarget(stateWith(tree, 'see^'))).toBeNull() // a caret outside any link
    expect(linkTarget(stateWith(tree, 'now'))).toMatchObject({ href: '' })
  })
})
