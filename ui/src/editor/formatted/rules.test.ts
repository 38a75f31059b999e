import { describe, expect, it } from 'vitest'
import { EditorState, TextSelection } from 'prosemirror-state'
import { EditorView } from 'prosemirror-view'
import { touchesFootnotes } from './footnotes'
import { typingAids } from './input_rules'
import { formattedMenu, type FormattedMenuInput } from './menu'
import { literalSlice } from './paste'
import { doc, fn, node, p, shape, txt } from './testing'

/** Types `text` character by character through the input rules, as the view would. */
function typed(text: string, before = doc(p())): string {
  const view = new EditorView(document.createElement('div'), {
    state: EditorState.create({ doc: node(before), plugins: [typingAids()] }),
  })
  view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)))
  for (const char of text) {
    const { from, to } = view.state.selection
    const handled = view.someProp('handleTextInput', (f) =>
      f(view, from, to, char, () => view.state.tr.insertText(char, from, to)),
    )
    if (!handled) view.dispatch(view.state.tr.insertText(char, from, to))
  }
  const result = shape(view.state.doc)
  view.destroy()
  return result
}

describe('typing aids', () => {
  const rows: Array<[string, string, string]> = [
    ['double quotes around a word', '"word"', 'doc(p(\u201cword\u201d))'],
    ['single quotes and an apostrophe', "'don't'", 'doc(p(\u2018don\u2019t\u2019))'],
    ['opening after a bracket', '("x")', 'doc(p((\u201cx\u201d)))'],
    ['opening after an opening quote', '"\'x\'"', 'doc(p(\u201c\u2018x\u2019\u201d))'],
    ['closing after a letter', 'a"', 'doc(p(a\u201d))'],
    ['highlight', 'a ==marked== b', 'doc(p(a <highlight>marked b))'],
    ['no highlight around blanks', '== x ==', 'doc(p(== x ==))'],
  ]
  for (const [label, input, expected] of rows) {
    it(label, () => expect(typed(input)).toBe(expected))
  }

  it('opens a quote after a hard break and leaves code blocks alone', () => {
    expect(typed('"', doc(p(txt('a'), { type: 'hardBreak' })))).toBe('doc(p(abr\u201c))')
    expect(typed('"x"', doc({ type: 'codeBlock' }))).toBe('doc(codeBlock("x"))')
  })
})

describe('literal paste', () => {
  it('inserts literally: paragraphs at blank lines, hard breaks at single newlines', () => {
    const slice = literalSlice('# Title\r\nnext line\n\n\n- item')
    expect(slice.openStart).toBe(1)
    expect(slice.openEnd).toBe(1)
    expect(slice.content.childCount).toBe(2)
    expect(shape(slice.content.child(0))).toBe('p(# Titlebrnext line)')
    expect(shape(slice.content.child(1))).toBe('p(- item)')
  })
})

describe('footnote renumbering trigger', () => {
  const state = EditorState.create({ doc: node(doc(p(txt('a'), fn('x', 'body', '1'), txt('b')))) })
  const rows: Array<[string, () => boolean]> = [
    ['typing after a reference', () => touchesFootnotes(state.tr.insertText('z', 3))],
    ['typing before a reference', () => touchesFootnotes(state.tr.insertText('z', 2))],
    ['deleting a range holding one', () => touchesFootnotes(state.tr.delete(1, 4))],
    ['inserting one', () => touchesFootnotes(state.tr.insert(1, node(fn('y', 'b'))))],
    ['setting its body', () => touchesFootnotes(state.tr.setNodeAttribute(2, 'body', 'new'))],
  ]
  const expected = [false, false, true, true, false]
  rows.forEach(([label, check], i) => {
    it(`${label}: ${expected[i] ? 'renumbers' : 'does not renumber'}`, () =>
      expect(check()).toBe(expected[i]))
  })
})

describe('formatted context menu', () => {
  const base: FormattedMenuInput = {
    active: {},
    selectedText: '',
    noteId: null,
    canUndo: false,
    canRedo: true,
  }
  const items = (input: Partial<FormattedMenuInput>) =>
    formattedMenu({ ...base, ...input }).flatMap((entry) => (entry.kind === 'item' ? [entry] : []))
  const item = (input: Partial<FormattedMenuInput>, label: string) =>
    items(input).find((entry) => entry.label === label)

  it('lists every entry in order', () => {
    const labels = formattedMenu(base).map((entry) => (entry.kind === 'item' ? entry.label : '|'))
    expect(labels.join(', ')).toBe(
      'Cut, Copy, Paste, |, Add note, Insert footnote, Insert page break, |, Paragraph, ' +
        'Heading 1, Heading 2, Heading 3, |, Bold, Italic, Strikethrough, Code, Highlight, ' +
        'Link, |, Quote, Bullet list, Numbered list, |, Undo, Redo, |, Scan, ' +
        'Ask about selection, Ask Wrendle, |, Formatted, Markup, |, Writing preferences',
    )
  })

  it('switches entries by the selection', () => {
    const rows: Array<[string, Partial<FormattedMenuInput>, string, object | undefined]> = [
      ['no selection', {}, 'Add note', { disabled: true, action: 'addNote' }],
      ['a selection', { selectedText: 'words' }, 'Add note', { disabled: false }],
      [
        'a selection inside a note',
        { selectedText: 'w', noteId: 'n1' },
        'Add note',
        { disabled: true },
      ],
      ['a caret inside a note', { noteId: 'n1' }, 'Edit note', { action: 'editNote' }],
      ['a caret inside a note', { noteId: 'n1' }, 'Add note', undefined],
      [
        'a footnote selected',
        { active: { footnote: true } },
        'Edit footnote',
        { action: 'footnote' },
      ],
      ['a selection', { selectedText: 'words' }, 'Scan selection', { id: 'scanSelection' }],
      ['a selection', { selectedText: 'words' }, 'Ask about selection', { disabled: false }],
      ['bold text', { active: { bold: true } }, 'Bold', { active: true, action: 'bold' }],
      ['history', {}, 'Undo', { disabled: true }],
      ['history', {}, 'Redo', { disabled: false, id: 'redo' }],
      ['view', {}, 'Formatted', { active: true, id: 'viewFormatted' }],
    ]
    for (const [label, input, entry, expected] of rows) {
      const found = item(input, entry)
      if (expected === undefined) expect(found, `${label}: ${entry}`).toBeUndefined()
      else expect(found, `${label}: ${entry}`).toMatchObject(expected)
    }
    expect(item({}, 'Undo')).not.toHaveProperty('action')
  })
})
