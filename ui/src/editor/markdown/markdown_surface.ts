// The hybrid and markup views: one CodeMirror 6 editor over the Markdown text, the hybrid view
// adding its decorations, its formatting keys and curly quotes.
//
// | concern          | hybrid                                   | markup                     |
// |------------------|------------------------------------------|----------------------------|
// | line decorations | classes and paragraph numbers (visible)  | none                       |
// | note comments    | styled, atomic, a primary click edits    | plain text                 |
// | secondary click  | caret placed, the shell's menu           | the page's own menu        |
// | keys             | Enter, Shift-Enter, Backspace-join,      | Enter, Shift-Enter         |
// |                  | Mod-B/I/E, Mod-Shift-X                   |                            |
// | typing           | straight quotes become curly             | as typed                   |
// | both             | line wrapping, spell checking, paste by markupPasteMode, undo keys to the |
// |                  | shell (the engine keeps no history), the menu actions through `run`      |
//
// `setContent` is marked with the `external` annotation: only other changes are the author's
// and reach `onChange`.
import { Annotation, Compartment, EditorSelection, type Extension, Prec } from '@codemirror/state'
import { EditorView, keymap, placeholder } from '@codemirror/view'
import { defaultKeymap } from '@codemirror/commands'
import type {
  EditorAction,
  EditorSurface,
  SurfaceCallbacks,
  SurfaceFactoryArgs,
  SurfaceOptions,
} from '../surface'
import { lineClassesPlugin, noteComments } from './decorations'
import {
  allHavePrefix,
  backspaceJoinLength,
  classifyLine,
  type ClipboardContent,
  curlyQuote,
  type Edit,
  enterInsert,
  findExcerpt,
  footnoteEdit,
  headingEdits,
  isWrapped,
  type LineEdit,
  linkEdit,
  NOTE_COMMENT,
  NUMBERED_PREFIX,
  numberedEdits,
  pageBreakEdit,
  pasteText,
  prefixEdits,
  toggleWrapper,
  type Wrapper,
} from './rules'
import { oversizedPaste } from '../paste_limit'
import './markdown.css'

const external = Annotation.define<boolean>()

const WRAPPERS: Partial<Record<EditorAction, Wrapper>> = {
  bold: '**',
  italic: '*',
  strike: '~~',
  code: '`',
  highlight: '==',
}
const HEADINGS: Partial<Record<EditorAction, number>> = {
  paragraph: 0,
  heading1: 1,
  heading2: 2,
  heading3: 3,
}
const PREFIXES: Partial<Record<EditorAction, string>> = { quote: '> ', bulletList: '- ' }

const HEADING_PATTERNS = [1, 2, 3].map((n) => new RegExp(`^#{${n}}[ \\t]`))

type MarkdownView = 'hybrid' | 'markup'

// ---- edits on the editor ----------------------------------------------------------------------

/** Runs a rule over a window of the text around the selection and dispatches its edit. */
function dispatchEdit(view: EditorView, base: number, edit: Edit, userEvent: string): void {
  view.dispatch({
    changes: edit.changes.map((c) => ({ from: base + c.from, to: base + c.to, insert: c.insert })),
    selection: EditorSelection.single(base + edit.selection.from, base + edit.selection.to),
    userEvent,
    scrollIntoView: true,
  })
}

function selectionWindow(view: EditorView, margin: number) {
  const { from, to } = view.state.selection.main
  const base = Math.max(0, from - margin)
  const text = view.state.sliceDoc(base, Math.min(view.state.doc.length, to + margin))
  return { base, text, sel: { from: from - base, to: to - base } }
}

function toggleWrapperCommand(view: EditorView, w: Wrapper): boolean {
  const { base, text, sel } = selectionWindow(view, 2 * w.length)
  dispatchEdit(view, base, toggleWrapper(text, sel, w), 'input.format')
  return true
}

/** The selected lines; a selection ending at the start of a line does not take that line. */
function selectedLines(view: EditorView) {
  const { doc, selection } = view.state
  const { from, to } = selection.main
  const first = doc.lineAt(from).number
  let last = doc.lineAt(to).number
  if (to > from && last > first && doc.line(last).from === to) last--
  const lines = []
  for (let n = first; n <= last; n++) lines.push(doc.line(n))
  return lines
}

function dispatchLineEdits(view: EditorView, rule: (lines: string[]) => LineEdit[]): boolean {
  const lines = selectedLines(view)
  const edits = rule(lines.map((line) => line.text))
  const changes = lines.flatMap((line, i) => {
    const e = edits[i]
    return e ? [{ from: line.from, to: line.from + e.remove, insert: e.insert }] : []
  })
  if (changes.length) view.dispatch({ changes, userEvent: 'input.format', scrollIntoView: true })
  return true
}

function insertAtSelection(view: EditorView, text: string, userEvent: string): boolean {
  view.dispatch(view.state.replaceSelection(text), { userEvent, scrollIntoView: true })
  return true
}

/**
 * A paste that yields no text (an image, empty HTML) leaves the selection alone; one above the
 * size limit is refused whole.
 */
function pasteInto(
  view: EditorView,
  clip: ClipboardContent,
  options: SurfaceOptions,
  callbacks: SurfaceCallbacks,
): boolean {
  const size = oversizedPaste(clip)
  if (size !== null) {
    callbacks.onPasteRefused(size)
    return true
  }
  const insert = pasteText(clip, options.markupPasteMode)
  return insert ? insertAtSelection(view, insert, 'input.paste') : true
}

function backspaceJoin(view: EditorView): boolean {
  const { from, to } = view.state.selection.main
  if (from !== to) return false
  const remove = backspaceJoinLength(view.state.sliceDoc(Math.max(0, from - 2), from))
  if (!remove) return false
  view.dispatch({
    changes: { from: from - remove, to: from },
    selection: { anchor: from - remove },
    userEvent: 'delete.backward',
    scrollIntoView: true,
  })
  return true
}

function noteIdAt(view: EditorView, pos: number): string | null {
  const line = view.state.doc.lineAt(pos)
  for (const m of line.text.matchAll(new RegExp(NOTE_COMMENT.source, 'g'))) {
    const from = line.from + m.index
    if (pos >= from && pos <= from + m[0].length) return m[1]
  }
  return null
}

// ---- clipboard --------------------------------------------------------------------------------

async function readClipboard(): Promise<ClipboardContent> {
  const clipboard = navigator.clipboard
  if (clipboard?.read) {
    try {
      let text = ''
      let html: string | null = null
      for (const item of await clipboard.read()) {
        if (item.types.includes('text/plain'))
          text = await (await item.getType('text/plain')).text()
        if (item.types.includes('text/html')) html = await (await item.getType('text/html')).text()
      }
      return { text, html }
    } catch {
      // fall through to plain text
    }
  }
  return { text: (await clipboard?.readText?.()) ?? '', html: null }
}

function writeClipboard(text: string): void {
  if (navigator.clipboard?.writeText) {
    navigator.clipboard.writeText(text).catch(() => document.execCommand('copy'))
  } else {
    document.execCommand('copy')
  }
}

// ---- the surface ------------------------------------------------------------------------------

function contentAttributes(options: SurfaceOptions): Record<string, string> {
  const attrs: Record<string, string> = { spellcheck: 'true' }
  if (options.spellLanguage) attrs.lang = options.spellLanguage
  return attrs
}

function createMarkdownSurface(kind: MarkdownView, args: SurfaceFactoryArgs): EditorSurface {
  const callbacks: SurfaceCallbacks = args.callbacks
  let options = args.options
  const attributes = new Compartment()
  const numbering = new Compartment()
  const initial = args.content.kind === 'markdown' ? args.content.text : ''

  const shellKeys = keymap.of([
    { key: 'Mod-z', run: () => (callbacks.onUndo(), true), preventDefault: true },
    { key: 'Mod-Shift-z', run: () => (callbacks.onRedo(), true), preventDefault: true },
    { key: 'Mod-y', run: () => (callbacks.onRedo(), true), preventDefault: true },
    { key: 'Enter', run: (view) => insertAtSelection(view, enterInsert(false), 'input') },
    { key: 'Shift-Enter', run: (view) => insertAtSelection(view, enterInsert(true), 'input') },
  ])

  const extensions: Extension[] = [
    Prec.high(shellKeys),
    keymap.of(defaultKeymap),
    EditorView.lineWrapping,
    attributes.of(EditorView.contentAttributes.of(contentAttributes(options))),
    placeholder(
      callbacks.t('Write with Markdown: ### Heading, *italic*, **bold**, lists, quotes...'),
    ),
    EditorView.domEventHandlers({
      paste(event, view) {
        const data = event.clipboardData
        if (!data) return false
        const text = data.getData('text/plain')
        const html = data.getData('text/html') || null
        if (!text && !html) return false
        event.preventDefault()
        return pasteInto(view, { text, html }, options, callbacks)
      },
    }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged && update.transactions.some((tr) => !tr.annotation(external))) {
        callbacks.onChange()
      }
      if (update.selectionSet) callbacks.onSelectionChange()
    }),
  ]

  if (kind === 'hybrid') {
    extensions.push(
      Prec.high(
        keymap.of([
          { key: 'Backspace', run: backspaceJoin },
          { key: 'Mod-b', run: (view) => toggleWrapperCommand(view, '**'), preventDefault: true },
          { key: 'Mod-i', run: (view) => toggleWrapperCommand(view, '*'), preventDefault: true },
          { key: 'Mod-e', run: (view) => toggleWrapperCommand(view, '`'), preventDefault: true },
          {
            key: 'Mod-Shift-x',
            run: (view) => toggleWrapperCommand(view, '~~'),
            preventDefault: true,
          },
        ]),
      ),
      numbering.of(lineClassesPlugin(options.showParagraphNumbers)),
      noteComments,
      EditorView.inputHandler.of((view, from, to, text) => {
        if (text !== '"' && text !== "'") return false
        const quote = curlyQuote(view.state.sliceDoc(Math.max(0, from - 1), from), text)
        view.dispatch({
          changes: { from, to, insert: quote },
          selection: { anchor: from + quote.length },
          userEvent: 'input.type',
          scrollIntoView: true,
        })
        return true
      }),
      EditorView.domEventHandlers({
        // The hybrid view's menu: the click first places the caret unless it lands in the
        // selection, then the shell draws the menu, whose entries come back through `run`.
        contextmenu(event, view) {
          const pos = view.posAtCoords({ x: event.clientX, y: event.clientY })
          const { from, to } = view.state.selection.main
          if (pos !== null && (pos < from || pos > to))
            view.dispatch({ selection: { anchor: pos } })
          event.preventDefault()
          callbacks.onContextMenu({ x: event.clientX, y: event.clientY })
          return true
        },
        mousedown(event, view) {
          if (event.button !== 0) return false
          const note = (event.target as Element | null)?.closest?.('[data-note-id]')
          const id = note?.getAttribute('data-note-id')
          if (!note || !id || !view.contentDOM.contains(note)) return false
          event.preventDefault()
          callbacks.onEditNote(id)
          return true
        },
      }),
    )
  }

  const view = new EditorView({ doc: initial, extensions, parent: args.parent })
  view.dom.classList.add(`wrendle-markdown-${kind}`)
  const markNumbers = () =>
    view.dom.classList.toggle(
      'wrendle-markdown-numbers',
      kind === 'hybrid' && options.showParagraphNumbers,
    )
  markNumbers()

  const ask = async (
    title: string,
    placeholderText: string,
    apply: (answer: string) => void,
  ): Promise<void> => {
    const answer = await callbacks.ask({ title, placeholder: placeholderText, value: '' })
    if (answer === null || !answer.trim() || !view.dom.isConnected) return
    apply(answer.trim())
    view.focus()
  }

  const actions: Partial<Record<EditorAction, () => void>> = {
    numberedList: () => dispatchLineEdits(view, numberedEdits),
    link: () =>
      void ask('Link', 'Link URL', (address) => {
        const { base, text, sel } = selectionWindow(view, 0)
        dispatchEdit(view, base, linkEdit(text, sel, address), 'input.format')
      }),
    footnote: () =>
      void ask('Footnote', 'Footnote text', (body) => {
        const { from, to } = view.state.selection.main
        const edit = footnoteEdit(view.state.doc.toString(), { from, to }, body)
        if (edit) dispatchEdit(view, 0, edit, 'input.footnote')
      }),
    pageBreak: () => {
      const at = view.state.selection.main.to
      const { doc } = view.state
      const edit = pageBreakEdit(
        doc.sliceString(Math.max(0, at - 2), at),
        doc.sliceString(at, Math.min(doc.length, at + 2)),
        at,
      )
      dispatchEdit(view, 0, edit, 'input.pagebreak')
    },
    copy: () => writeClipboard(surface.selectedText()),
    cut: () => {
      writeClipboard(surface.selectedText())
      insertAtSelection(view, '', 'delete.cut')
    },
    paste: () =>
      void readClipboard().then((clip) => {
        if (view.dom.isConnected) pasteInto(view, clip, options, callbacks)
      }),
    selectAll: () => view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } }),
  }

  const surface: EditorSurface = {
    view: kind,

    getContent: () => ({ kind: 'markdown', text: view.state.doc.toString() }),

    setContent(content) {
      if (content.kind !== 'markdown') throw new Error('a Markdown view holds Markdown text')
      const head = Math.min(view.state.selection.main.head, content.text.length)
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: content.text },
        selection: { anchor: head },
        annotations: external.of(true),
      })
    },

    setOptions(next) {
      const effects = []
      if (JSON.stringify(contentAttributes(next)) !== JSON.stringify(contentAttributes(options))) {
        effects.push(
          attributes.reconfigure(EditorView.contentAttributes.of(contentAttributes(next))),
        )
      }
      if (kind === 'hybrid' && next.showParagraphNumbers !== options.showParagraphNumbers) {
        effects.push(numbering.reconfigure(lineClassesPlugin(next.showParagraphNumbers)))
      }
      options = next
      markNumbers()
      if (effects.length) view.dispatch({ effects })
    },

    setNotes() {},

    run(action) {
      const wrapper = WRAPPERS[action]
      if (wrapper) return toggleWrapperCommand(view, wrapper)
      const level = HEADINGS[action]
      if (level !== undefined) return dispatchLineEdits(view, (l) => headingEdits(l, level))
      const prefix = PREFIXES[action]
      if (prefix) return dispatchLineEdits(view, (l) => prefixEdits(l, prefix))
      const run = actions[action]
      if (!run) return false
      run()
      return true
    },

    activeStates() {
      const lines = selectedLines(view).map((line) => line.text)
      const { text, sel } = selectionWindow(view, 4)
      const states: Partial<Record<EditorAction, boolean>> = {}
      for (const [action, w] of Object.entries(WRAPPERS) as [EditorAction, Wrapper][]) {
        states[action] = isWrapped(text, sel, w)
      }
      HEADING_PATTERNS.forEach((pattern, i) => {
        states[`heading${i + 1}` as EditorAction] = allHavePrefix(lines, pattern)
      })
      states.paragraph = lines.every((line) => classifyLine(line).kind !== 'heading')
      states.quote = allHavePrefix(lines, '> ')
      states.bulletList = allHavePrefix(lines, '- ')
      states.numberedList = allHavePrefix(lines, NUMBERED_PREFIX)
      return states
    },

    selectedText() {
      const { from, to } = view.state.selection.main
      return view.state.sliceDoc(from, to)
    },

    noteAtSelection() {
      if (kind !== 'hybrid') return null
      return noteIdAt(view, view.state.selection.main.head)
    },

    sourceSelection() {
      const { from, to } = view.state.selection.main
      return { from, to }
    },

    insertAfterSource(range, text) {
      const length = view.state.doc.length
      const from = Math.min(range.from, length)
      const to = Math.min(Math.max(range.to, from), length)
      view.dispatch({
        changes: { from: to, insert: text },
        selection: EditorSelection.single(from, to),
        userEvent: 'input',
      })
    },

    reveal(excerpt) {
      const found = findExcerpt(view.state.doc.toString(), excerpt)
      if (!found) return false
      view.dispatch({
        selection: { anchor: found.from, head: found.to },
        effects: EditorView.scrollIntoView(found.from, { y: 'center' }),
      })
      return true
    },

    focus: () => view.focus(),
    destroy: () => view.destroy(),
  }
  return surface
}

export function createHybridSurface(args: SurfaceFactoryArgs): EditorSurface {
  return createMarkdownSurface('hybrid', args)
}

export function createMarkupSurface(args: SurfaceFactoryArgs): EditorSurface {
  return createMarkdownSurface('markup', args)
}
