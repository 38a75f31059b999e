import { EditorView } from '@codemirror/view'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { kPasteLimit } from '../paste_limit'
import type { EditorSurface, SurfaceFactory, SurfaceOptions } from '../surface'
import { createHybridSurface, createMarkupSurface } from './index'

const OPTIONS: SurfaceOptions = {
  showSpaces: false,
  showBlockEndMarks: false,
  showParagraphNumbers: true,
  markupPasteMode: 'auto',
  spellLanguage: 'it',
}

// jsdom lays nothing out; CodeMirror's measuring asks ranges for their rectangles.
beforeAll(() => {
  const empty = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] })
  Range.prototype.getClientRects ??= empty as unknown as () => DOMRectList
  Range.prototype.getBoundingClientRect ??= () => new DOMRect()
})

let mounted: EditorSurface[] = []
afterEach(() => {
  mounted.forEach((s) => s.destroy())
  mounted = []
  document.body.innerHTML = ''
})

function mount(factory: SurfaceFactory, text: string, answer: string | null = null) {
  const parent = document.createElement('div')
  document.body.append(parent)
  const callbacks = {
    onChange: vi.fn(),
    onSelectionChange: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    t: (source: string) => source,
    ask: vi.fn(async () => answer),
    onAddNote: vi.fn(),
    onEditNote: vi.fn(),
    onContextMenu: vi.fn(),
    onPasteRefused: vi.fn(),
  }
  const surface = factory({
    parent,
    content: { kind: 'markdown', text },
    options: OPTIONS,
    callbacks,
  })
  mounted.push(surface)
  const view = EditorView.findFromDOM(parent.querySelector('.cm-editor') as HTMLElement)!
  const text_ = () => (surface.getContent() as { text: string }).text
  return { parent, surface, callbacks, view, text: text_ }
}

/** Types `text` at the caret the way the engine's input handlers see it. */
function type(view: EditorView, text: string) {
  const { from, to } = view.state.selection.main
  const insert = () => view.state.update({ changes: { from, to, insert: text } })
  const handled = view.state
    .facet(EditorView.inputHandler)
    .some((handler) => handler(view, from, to, text, insert))
  if (!handled)
    view.dispatch({
      changes: { from, to, insert: text },
      selection: { anchor: from + text.length },
      userEvent: 'input.type',
    })
}

function key(view: EditorView, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  view.contentDOM.dispatchEvent(event)
  return event
}

function pasteEvent(view: EditorView, data: Record<string, string>) {
  const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent
  Object.defineProperty(event, 'clipboardData', {
    value: { getData: (type: string) => data[type] ?? '' },
  })
  view.contentDOM.dispatchEvent(event)
}

const views: [string, SurfaceFactory][] = [
  ['hybrid', createHybridSurface],
  ['markup', createMarkupSurface],
]

describe.each(views)('the %s view', (name, factory) => {
  it('loads content without a change, reports the author’s changes', () => {
    const { surface, callbacks, view, text } = mount(factory, 'start')
    expect(surface.view).toBe(name)
    surface.setContent({ kind: 'markdown', text: 'loaded text' })
    expect(text()).toBe('loaded text')
    expect(callbacks.onChange).not.toHaveBeenCalled()
    view.dispatch({ changes: { from: 0, insert: 'x' }, userEvent: 'input.type' })
    expect(callbacks.onChange).toHaveBeenCalledTimes(1)
    expect(text()).toBe('xloaded text')
  })

  it('hands the undo keys to the shell', () => {
    const { callbacks, view, text } = mount(factory, 'abc')
    view.dispatch({ changes: { from: 3, insert: 'd' }, userEvent: 'input.type' })
    key(view, { key: 'z', ctrlKey: true })
    expect(callbacks.onUndo).toHaveBeenCalledTimes(1)
    expect(text()).toBe('abcd')
    key(view, { key: 'y', ctrlKey: true })
    key(view, { key: 'Z', keyCode: 90, ctrlKey: true, shiftKey: true })
    expect(callbacks.onRedo).toHaveBeenCalledTimes(2)
  })

  it('inserts a blank line on Enter and a hard break on Shift-Enter', () => {
    const { view, text } = mount(factory, 'ab')
    view.dispatch({ selection: { anchor: 1 } })
    key(view, { key: 'Enter' })
    expect(text()).toBe('a\n\nb')
    key(view, { key: 'Enter', shiftKey: true })
    expect(text()).toBe('a\n\n  \nb')
  })

  it('pastes by markupPasteMode, preferring HTML', () => {
    const { surface, callbacks, view, text } = mount(factory, '')
    pasteEvent(view, { 'text/plain': 'one\ntwo', 'text/html': '<p>One</p><p>Two</p>' })
    expect(text()).toBe('One\n\nTwo')
    expect(callbacks.onChange).toHaveBeenCalled()
    surface.setOptions({ ...OPTIONS, markupPasteMode: 'line-breaks' })
    pasteEvent(view, { 'text/plain': '\nthree\nfour' })
    expect(text()).toBe('One\n\nTwothree  \nfour')
    // Nothing to insert: the selection stays.
    surface.run('selectAll')
    pasteEvent(view, { 'text/html': '<img src="x.png">' })
    expect(text()).toBe('One\n\nTwothree  \nfour')
  })

  it('refuses a paste above the size limit whole and tells the shell', () => {
    const { callbacks, view, text } = mount(factory, 'kept')
    view.dispatch({ selection: { anchor: 0, head: 4 } })
    pasteEvent(view, { 'text/plain': 'x', 'text/html': '<p>' + 'y'.repeat(kPasteLimit) + '</p>' })
    expect(text()).toBe('kept')
    expect(callbacks.onChange).not.toHaveBeenCalled()
    expect(callbacks.onPasteRefused).toHaveBeenCalledWith(kPasteLimit + 7)
  })

  it('answers its selection as a source range and inserts after a range as an edit', () => {
    const { surface, callbacks, view, text } = mount(factory, 'one two one')
    view.dispatch({ selection: { anchor: 8, head: 11 } })
    expect(surface.sourceSelection()).toEqual({ from: 8, to: 11 })
    surface.insertAfterSource({ from: 4, to: 7 }, ' <!-- wrendle-note:n1 Check -->')
    expect(text()).toBe('one two <!-- wrendle-note:n1 Check --> one')
    expect(surface.sourceSelection()).toEqual({ from: 4, to: 7 })
    expect(callbacks.onChange).toHaveBeenCalledTimes(1)
  })

  it('runs the menu actions on the source', () => {
    const { surface, view, text } = mount(factory, 'one\ntwo')
    surface.run('selectAll')
    expect(surface.run('numberedList')).toBe(true)
    expect(text()).toBe('1. one\n2. two')
    expect(surface.activeStates().numberedList).toBe(true)
    view.dispatch({ selection: { anchor: 3, head: 6 } })
    surface.run('bold')
    expect(text()).toBe('1. **one**\n2. two')
    expect(surface.activeStates().bold).toBe(true)
    expect(surface.selectedText()).toBe('one')
  })

  it('reveals an excerpt, white space collapsed', () => {
    const { surface } = mount(factory, 'first line\nand   the\nsecond')
    expect(surface.reveal('the second')).toBe(true)
    expect(surface.selectedText()).toBe('the\nsecond')
    expect(surface.reveal('missing')).toBe(false)
  })

  it('marks the editable element for spell checking in the chosen language', () => {
    const { surface, view } = mount(factory, 'x')
    expect(view.contentDOM.getAttribute('spellcheck')).toBe('true')
    expect(view.contentDOM.getAttribute('lang')).toBe('it')
    surface.setOptions({ ...OPTIONS, spellLanguage: 'de' })
    expect(view.contentDOM.getAttribute('lang')).toBe('de')
  })
})

describe('the hybrid view', () => {
  const lineOf = (parent: HTMLElement, text: string) =>
    [...parent.querySelectorAll('.cm-line')].find((l) => l.textContent === text) as HTMLElement

  it('classes and numbers the lines', () => {
    const { parent, surface } = mount(
      createHybridSurface,
      '# Title\n\nOne.\n> quote\n- item\n\nTwo.',
    )
    expect(parent.querySelector('.cm-editor.wrendle-markdown-numbers')).not.toBeNull()
    expect(lineOf(parent, '# Title').className).toContain('cm-md-heading')
    expect(lineOf(parent, '# Title').dataset.mdNum).toBe('1')
    expect(lineOf(parent, 'One.').dataset.mdNum).toBe('2')
    expect(lineOf(parent, '> quote').className).toContain('cm-md-quote')
    expect(lineOf(parent, '> quote').dataset.mdNum).toBeUndefined()
    expect(lineOf(parent, 'Two.').dataset.mdNum).toBe('3')
    // The caret is on line 1; both blank lines show as blank.
    expect(parent.querySelectorAll('.cm-md-blank')).toHaveLength(2)
    surface.setOptions({ ...OPTIONS, showParagraphNumbers: false })
    expect(parent.querySelector('[data-md-num]')).toBeNull()
    expect(parent.querySelector('.wrendle-markdown-numbers')).toBeNull()
  })

  it('renumbers after an edit above', () => {
    const { parent, view } = mount(createHybridSurface, 'One.\n\nTwo.\n\nThree.')
    view.dispatch({ changes: { from: 5, insert: 'New.' }, userEvent: 'input.type' })
    expect(lineOf(parent, 'Three.').dataset.mdNum).toBe('4')
    // The blank line holding the caret is shown as a paragraph line.
    view.dispatch({ selection: { anchor: 'One.\nNew.\nTwo.\n'.length } })
    expect(parent.querySelectorAll('.cm-md-blank')).toHaveLength(0)
  })

  it('opens a note on a primary click of its comment', () => {
    const { parent, callbacks } = mount(
      createHybridSurface,
      'Text <!-- wrendle-note:n_7-b look here --> more',
    )
    const comment = parent.querySelector('.cm-wrendle-note-comment') as HTMLElement
    expect(comment.textContent).toBe('<!-- wrendle-note:n_7-b look here -->')
    comment.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2 }))
    expect(callbacks.onEditNote).not.toHaveBeenCalled()
    comment.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }))
    expect(callbacks.onEditNote).toHaveBeenCalledWith('n_7-b')
  })

  it('makes typed quotes curly', () => {
    const { view, text, callbacks } = mount(createHybridSurface, '')
    for (const c of ['"', 'H', 'i', '"', ' ', "'", 'n', "'", 't']) type(view, c)
    expect(text()).toBe('“Hi” ‘n’t')
    expect(callbacks.onChange).toHaveBeenCalledTimes(9)
  })

  it('hands the secondary click to the shell for its menu', () => {
    const { view, callbacks } = mount(createHybridSurface, 'some text')
    const event = new MouseEvent('contextmenu', {
      bubbles: true,
      cancelable: true,
      clientX: 5,
      clientY: 7,
    })
    view.contentDOM.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    expect(callbacks.onContextMenu).toHaveBeenCalledWith({ x: 5, y: 7 })
  })

  it('toggles wrappers with the formatting keys', () => {
    const { view, text } = mount(createHybridSurface, 'a word b')
    view.dispatch({ selection: { anchor: 2, head: 6 } })
    key(view, { key: 'b', ctrlKey: true })
    expect(text()).toBe('a **word** b')
    key(view, { key: 'b', ctrlKey: true })
    expect(text()).toBe('a word b')
    key(view, { key: 'i', ctrlKey: true })
    expect(text()).toBe('a *word* b')
    key(view, { key: 'X', keyCode: 88, ctrlKey: true, shiftKey: true })
    expect(text()).toBe('a *~~word~~* b')
  })

  it('joins a line to the text before an empty line on Backspace', () => {
    const { view, text } = mount(createHybridSurface, 'one\n\ntwo')
    view.dispatch({ selection: { anchor: 5 } })
    key(view, { key: 'Backspace' })
    expect(text()).toBe('onetwo')
    expect(view.state.selection.main.head).toBe(3)
  })

  it('asks for a footnote and appends its definition', async () => {
    const { surface, callbacks, view, text } = mount(
      createHybridSurface,
      'See[^1].\n\n[^1]: a',
      'b',
    )
    view.dispatch({ selection: { anchor: 8 } })
    expect(surface.run('footnote')).toBe(true)
    await vi.waitFor(() => expect(text()).toBe('See[^1].[^2]\n\n[^1]: a\n\n[^2]: b'))
    expect(callbacks.ask).toHaveBeenCalledWith({
      title: 'Footnote',
      placeholder: 'Footnote text',
      value: '',
    })
  })

  it('does nothing when the link question is cancelled', async () => {
    const { surface, callbacks, text } = mount(createHybridSurface, 'site')
    surface.run('selectAll')
    surface.run('link')
    await vi.waitFor(() => expect(callbacks.ask).toHaveBeenCalled())
    expect(text()).toBe('site')
  })
})

describe('the markup view', () => {
  it('keeps straight quotes and shows the placeholder when empty', () => {
    const { parent, view, text } = mount(createMarkupSurface, '')
    expect(parent.querySelector('.cm-placeholder')?.textContent).toBe(
      'Write with Markdown: ### Heading, *italic*, **bold**, lists, quotes...',
    )
    type(view, '"')
    expect(text()).toBe('"')
  })

  it('draws no decorations', () => {
    const { parent } = mount(createMarkupSurface, '# Title\n\ntext <!-- wrendle-note:a b -->')
    expect(
      parent.querySelector('.cm-md-heading, [data-md-num], .cm-wrendle-note-comment'),
    ).toBeNull()
  })
})
