import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { Node as PMNode } from 'prosemirror-model'
import type { AskRequest, NoteRange, SurfaceCallbacks, SurfaceOptions, TreeJson } from '../surface'
import { schema } from '../schema'
import { kFormattedPasteLimit } from '../paste_limit'
import { createFormattedSurface, type FormattedSurface } from './surface'
import { doc, fn, p, shape, stubLayout, txt } from './testing'

const options: SurfaceOptions = {
  showSpaces: false,
  showBlockEndMarks: false,
  showParagraphNumbers: false,
  markupPasteMode: 'paragraphs',
  spellLanguage: 'it',
}

let surfaces: FormattedSurface[] = []
beforeAll(stubLayout)
afterEach(() => {
  surfaces.forEach((surface) => surface.destroy())
  surfaces = []
  document.body.innerHTML = ''
})

function open(tree: TreeJson, answers: Array<string | null> = []) {
  const parent = document.createElement('div')
  document.body.appendChild(parent)
  const asked: AskRequest[] = []
  const callbacks = {
    onChange: vi.fn(),
    onSelectionChange: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    t: (source: string) => `«${source}»`,
    ask: vi.fn(async (request: AskRequest) => {
      asked.push(request)
      return answers.shift() ?? null
    }),
    onAddNote: vi.fn(),
    onEditNote: vi.fn(),
    onContextMenu: vi.fn(),
    onPasteRefused: vi.fn(),
  } satisfies SurfaceCallbacks
  const surface = createFormattedSurface({
    parent,
    content: { kind: 'tree', tree },
    options,
    callbacks,
  })
  surfaces.push(surface)
  const editor = parent.querySelector<HTMLElement>('.ProseMirror')!
  const content = () => {
    const current = surface.getContent()
    if (current.kind !== 'tree') throw new Error('the formatted view holds a tree')
    return shape(PMNode.fromJSON(schema, current.tree))
  }
  return { surface, callbacks, asked, editor, content }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

function key(editor: HTMLElement, name: string, modifiers: KeyboardEventInit = {}) {
  editor.dispatchEvent(
    new KeyboardEvent('keydown', {
      key: name,
      keyCode: name.length === 1 ? name.toUpperCase().charCodeAt(0) : 0,
      bubbles: true,
      cancelable: true,
      ...modifiers,
    }),
  )
}

function paste(editor: HTMLElement, data: Record<string, string>) {
  const event = new Event('paste', { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'clipboardData', {
    value: { getData: (type: string) => data[type] ?? '', types: Object.keys(data) },
  })
  editor.dispatchEvent(event)
}

describe('formatted surface', () => {
  it('reads its tree reusing the objects of the blocks a change did not touch', () => {
    const { surface } = open(doc(p(txt('One')), p(txt('Two')), p(txt('Three'))))
    const tree = () => (surface.getContent() as { tree: TreeJson }).tree
    const before = tree()
    expect(surface.run('heading1')).toBe(true) // the caret's block, the first
    const after = tree()
    expect(after.content![0]).not.toBe(before.content![0])
    expect(after.content!.slice(1)).toEqual(before.content!.slice(1))
    after.content!.slice(1).forEach((block, i) => expect(block).toBe(before.content![i + 1]))
    // The same JSON the engine writes for the whole document.
    expect(after).toEqual(PMNode.fromJSON(schema, after).toJSON())
    expect(after.content![0]).toMatchObject({ type: 'heading', attrs: { level: 1 } })
  })

  it('loads without a change, numbers footnote labels and keeps the tree otherwise', () => {
    const { callbacks, content, editor } = open(
      doc(p(txt('a'), fn('x', 'first'), txt(' b'), fn('y', 'second', '7'))),
    )
    expect(content()).toBe('doc(p(afn[1:first] bfn[2:second]))')
    expect(editor.querySelectorAll('sup.wrendle-footnote-reference')[1].textContent).toBe('2')
    expect(editor.getAttribute('lang')).toBe('it')
    expect(editor.getAttribute('spellcheck')).toBe('true')
    expect(callbacks.onChange).not.toHaveBeenCalled()
  })

  it('inserts a footnote after the selection, renumbering the others, as one author change', async () => {
    const { surface, callbacks, asked, content } = open(doc(p(txt('one two'), fn('x', 'later'))), [
      '  a note  ',
      '',
      null,
    ])
    expect(surface.reveal('one')).toBe(true)
    expect(surface.run('footnote')).toBe(true)
    await settle()
    expect(asked[0]).toEqual({ title: 'Footnote', placeholder: 'Footnote text', value: '' })
    expect(content()).toBe('doc(p(onefn[1:a note] twofn[2:later]))')
    expect(callbacks.onChange).toHaveBeenCalledTimes(1)

    // An empty answer and a cancelled question insert nothing.
    surface.run('footnote')
    surface.run('footnote')
    await settle()
    expect(content()).toBe('doc(p(onefn[1:a note] twofn[2:later]))')
    expect(callbacks.onChange).toHaveBeenCalledTimes(1)
  })

  it('offers no footnote inside a code block', () => {
    const { surface, callbacks } = open(doc({ type: 'codeBlock', content: [txt('let x')] }))
    surface.reveal('let')
    expect(surface.run('footnote')).toBe(false)
    expect(callbacks.ask).not.toHaveBeenCalled()
  })

  it('selects a footnote reference on the secondary click and edits its body', async () => {
    const { surface, callbacks, asked, editor, content } = open(
      doc(p(txt('one'), fn('x', 'old body'))),
      [' new body '],
    )
    const sup = editor.querySelector('sup[data-wrendle-footnote]')!
    sup.dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 12 }),
    )
    expect(callbacks.onContextMenu).toHaveBeenCalledWith({ x: 40, y: 12 })
    expect(surface.activeStates().footnote).toBe(true)
    surface.run('footnote')
    await settle()
    expect(asked[0].value).toBe('old body')
    expect(content()).toBe('doc(p(onefn[1:new body]))')
  })

  it('renumbers when a reference is deleted', () => {
    const { surface, editor, content } = open(
      doc(p(txt('a'), fn('x', 'first'), txt('b'), fn('y', 'second'))),
    )
    surface.reveal('ab') // spans the first reference
    key(editor, 'Backspace')
    expect(content()).toBe('doc(p(fn[1:second]))')
  })

  it('sends the undo keys to the shell and keeps no history of its own', () => {
    const { callbacks, editor, content } = open(doc(p(txt('text'))))
    const rows: Array<[KeyboardEventInit, 'onUndo' | 'onRedo']> = [
      [{ ctrlKey: true }, 'onUndo'],
      [{ ctrlKey: true, shiftKey: true }, 'onRedo'],
    ]
    for (const [modifiers, expected] of rows) {
      key(editor, modifiers.shiftKey ? 'Z' : 'z', modifiers)
      expect(callbacks[expected]).toHaveBeenCalledTimes(1)
    }
    key(editor, 'y', { ctrlKey: true })
    expect(callbacks.onRedo).toHaveBeenCalledTimes(2)
    expect(content()).toBe('doc(p(text))')
  })

  it('pastes Markdown-looking text literally, other pastes as the engine does', () => {
    const rows: Array<[Record<string, string>, string]> = [
      [{ 'text/plain': '# Heading' }, 'doc(p(# Heading))'],
      [
        { 'text/plain': 'some **bold** words', 'text/html': '<p>some <b>bold</b> words</p>' },
        'doc(p(some **bold** words))',
      ],
      [
        { 'text/plain': 'first\nsecond\n\n- third', 'text/html': '<ul><li>x</li></ul>' },
        'doc(p(firstbrsecond) p(- third))',
      ],
      [
        { 'text/plain': 'some bold words', 'text/html': '<p>some <b>bold</b> words</p>' },
        'doc(p(some <bold>bold words))',
      ],
    ]
    for (const [data, expected] of rows) {
      const { surface, editor, content, callbacks } = open(doc(p()))
      surface.focus()
      paste(editor, data)
      expect(content(), JSON.stringify(data)).toBe(expected)
      expect(callbacks.onChange).toHaveBeenCalled()
    }
  })

  it("refuses a paste above the view's size limit before the engine parses it", () => {
    const rows: Array<Record<string, string>> = [
      { 'text/plain': 'x'.repeat(kFormattedPasteLimit + 1) },
      { 'text/plain': 'small', 'text/html': '<p>' + 'y'.repeat(kFormattedPasteLimit) + '</p>' },
    ]
    for (const data of rows) {
      const { surface, editor, content, callbacks } = open(doc(p(txt('kept'))))
      surface.focus()
      paste(editor, data)
      expect(content()).toBe('doc(p(kept))')
      expect(callbacks.onChange).not.toHaveBeenCalled()
      expect(callbacks.onPasteRefused).toHaveBeenCalledTimes(1)
    }
  })

  it('draws notes over their clamped ranges, follows the text, and finds the note at the selection', () => {
    const { surface, editor } = open(doc(p(txt('alpha beta gamma'))))
    const notes: NoteRange[] = [
      { id: 'n1', rangeFrom: 7, rangeTo: 11, state: 'open', body: 'on beta' },
      { id: 'n2', rangeFrom: 13, rangeTo: 500, state: 'resolved', body: 'to the end' },
      { id: 'n3', rangeFrom: 1, rangeTo: 6, state: 'ignored', body: 'not drawn' },
      { id: 'n4', rangeFrom: 9, rangeTo: 9, state: 'open', body: 'empty' },
    ]
    surface.setNotes(notes)
    const drawn = () =>
      [...editor.querySelectorAll('.wrendle-annotation-mark')].map(
        (el) => `${el.getAttribute('data-annotation-id')}:${el.className}:${el.textContent}`,
      )
    expect(drawn()).toEqual([
      'n1:wrendle-annotation-mark wrendle-annotation-mark-open:beta',
      'n2:wrendle-annotation-mark wrendle-annotation-mark-resolved:amma',
    ])

    surface.reveal('et')
    expect(surface.noteAtSelection()).toBe('n1')
    surface.reveal('alpha')
    expect(surface.noteAtSelection()).toBeNull()

    // Text typed before a note moves its highlight along.
    surface.reveal('alpha')
    paste(editor, { 'text/plain': '# x' })
    expect(drawn()[0]).toBe('n1:wrendle-annotation-mark wrendle-annotation-mark-open:beta')
    surface.reveal('beta')
    expect(surface.noteAtSelection()).toBe('n1')
  })

  it('asks for a note with the selection, never inside a note, and edits the note under the caret', () => {
    const { surface, callbacks } = open(doc(p(txt('alpha beta')), p(txt('gamma'))))
    surface.setNotes([{ id: 'n1', rangeFrom: 7, rangeTo: 11, state: 'open', body: 'b' }])
    surface.reveal('alpha beta\n\ngam')
    expect(surface.run('addNote')).toBe(true)
    expect(callbacks.onAddNote).toHaveBeenCalledWith({
      from: 1,
      to: 16,
      quote: 'alpha beta\n\ngam',
    })
    surface.reveal('et')
    expect(surface.run('addNote')).toBe(false)
    expect(surface.run('editNote')).toBe(true)
    expect(callbacks.onEditNote).toHaveBeenCalledWith('n1')
  })

  it('shows the placeholder on the empty document only, hidden while block ends are shown', () => {
    const { surface, editor } = open(doc(p()))
    const placeholder = editor.querySelector('.wrendle-placeholder')
    expect(editor.classList.contains('wrendle-empty-editor')).toBe(true)
    expect(placeholder?.getAttribute('data-placeholder')).toBe(
      '«Start writing. Wrendle keeps track.»',
    )
    surface.setOptions({ ...options, showBlockEndMarks: true })
    expect(editor.classList.contains('wrendle-hide-placeholder')).toBe(true)

    surface.setContent({ kind: 'tree', tree: doc(p(txt('x'))) })
    expect(editor.classList.contains('wrendle-empty-editor')).toBe(false)
    expect(editor.querySelector('.wrendle-placeholder')).toBeNull()
  })

  it('draws invisible characters as the options say, hidden from assistive technology', () => {
    const { surface, editor, callbacks } = open(
      doc(p(txt('a b c'), { type: 'hardBreak' }, txt('d')), p(txt('e'))),
    )
    surface.setOptions({ ...options, showSpaces: true, showBlockEndMarks: true })
    // Spaces and block ends are drawn on a layer beside the text (aids_layer.ts), not in it.
    const layer = () => editor.parentElement!.querySelector('.wrendle-aids-layer')
    expect(layer()?.getAttribute('aria-hidden')).toBe('true')
    expect(editor.querySelector('.wrendle-aids-layer')).toBeNull()
    const marks = [...editor.querySelectorAll('.wrendle-invisible-mark')]
    expect(marks.map((el) => el.textContent)).toEqual(['\u21b5'])
    expect(marks[0].classList.contains('wrendle-invisible-mark-break')).toBe(true)
    expect(marks.every((el) => el.getAttribute('aria-hidden') === 'true')).toBe(true)
    surface.setOptions(options)
    expect(editor.querySelectorAll('.wrendle-invisible-mark')).toHaveLength(0)
    expect(layer()).toBeNull()
    expect(callbacks.onChange).not.toHaveBeenCalled()
  })

  it('numbers top-level paragraphs and headings up to level 3 when asked', () => {
    const { surface, editor, content } = open(
      doc(p(txt('a')), { type: 'heading', attrs: { level: 4 }, content: [txt('h4')] }, p(txt('b'))),
    )
    surface.setOptions({ ...options, showParagraphNumbers: true })
    // The numbers are drawn on the layer beside the text (aids_layer.ts), in a gutter.
    expect(editor.classList.contains('wrendle-paragraph-numbers')).toBe(true)
    expect(editor.parentElement!.querySelector('.wrendle-aids-layer')).not.toBeNull()
    expect(editor.querySelector('.wrendle-paragraph-number')).toBeNull()
    expect(content()).toBe('doc(p(a) h4(h4) p(b))')
    surface.setOptions(options)
    expect(editor.classList.contains('wrendle-paragraph-numbers')).toBe(false)
    expect(editor.parentElement!.querySelector('.wrendle-aids-layer')).toBeNull()
  })

  it('reveals a passage exactly or across differing white space', () => {
    const { surface } = open(doc(p(txt('The quick  brown fox')), p(txt('jumps over'))))
    const rows: Array<[string, string | null]> = [
      ['quick  brown', 'quick  brown'],
      ['quick brown', 'quick  brown'],
      ['fox\njumps', 'fox\n\njumps'],
      ['lazy dog', null],
    ]
    for (const [excerpt, selected] of rows) {
      expect(surface.reveal(excerpt), excerpt).toBe(selected !== null)
      if (selected !== null) expect(surface.selectedText()).toBe(selected)
    }
  })

  it('sets content without a change, keeping the caret where it was', () => {
    const { surface, callbacks, content } = open(doc(p(txt('first text'))))
    surface.reveal('text')
    surface.setContent({ kind: 'tree', tree: doc(p(txt('other text'))) })
    expect(surface.selectedText()).toBe('text')
    expect(callbacks.onChange).not.toHaveBeenCalled()

    // What it cannot read leaves the text alone.
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    surface.setContent({ kind: 'markdown', text: '# x' })
    surface.setContent({ kind: 'tree', tree: doc({ type: 'listItem', content: [] }) })
    expect(content()).toBe('doc(p(other text))')
    expect(error).toHaveBeenCalledTimes(2)
    error.mockRestore()

    expect(surface.run('bold')).toBe(true)
    expect(callbacks.onChange).toHaveBeenCalledTimes(1)
  })
})
