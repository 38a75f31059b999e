// The formatted view: the writing surface on the rich-text engine with the document schema.
//
// | part              | how                                                                  |
// |-------------------|----------------------------------------------------------------------|
// | content           | `setContent` builds a fresh state (labels numbered, no `onChange`),  |
// |                   | keeping the caret where it was, and ignores what it cannot read (an  |
// |                   | unreadable tree opens a new surface empty); `getContent` is the JSON |
// | changes           | every dispatched transaction that changes the document and is not    |
// |                   | marked silent (footnote renumbering, options, notes) calls `onChange` |
// | history           | the engine keeps none: the undo keys and the platform's undo         |
// |                   | commands call `onUndo`/`onRedo`                                      |
// | keys              | Mod-B/I/E and Shift-Mod-X toggle bold, italic, code, strike;         |
// |                   | Shift-Enter (or Mod-Enter) a hard break; Enter in a list a new item  |
// | paste             | Markdown-looking plain text goes in literally (paste.ts)             |
// | secondary click   | selects a hit footnote reference, else places the caret (a click     |
// |                   | inside the selection keeps it), then asks the shell for the menu     |
// | actions           | actions.ts; link and footnote ask first and apply only if the        |
// |                   | document did not change meanwhile                                    |
// | clipboard actions | the text with blocks joined by blank lines; cut deletes only once    |
// |                   | the text is on the clipboard                                         |
import { baseKeymap, chainCommands, exitCode, selectAll, toggleMark } from 'prosemirror-commands'
import { keymap } from 'prosemirror-keymap'
import { Node as PMNode } from 'prosemirror-model'
import {
  EditorState,
  NodeSelection,
  TextSelection,
  type Command,
  type Plugin,
} from 'prosemirror-state'
import { EditorView } from 'prosemirror-view'
import type {
  EditorAction,
  EditorSurface,
  NoteRange,
  SurfaceContent,
  SurfaceFactory,
  SurfaceFactoryArgs,
  SurfaceOptions,
  TreeJson,
} from '../surface'
import { looksLikeMarkdown } from '../markdown/rules'
import { schema } from '../schema'
import {
  activeStates,
  applyLink,
  blockCommands,
  insertFootnote,
  linkTarget,
  selectedFootnote,
  selectedText,
  splitListItem,
} from './actions'
import {
  invisiblesPlugin,
  isEmptyDocument,
  noteAt,
  notesKey,
  notesPlugin,
  optionsKey,
  paragraphNumbersPlugin,
  placeholderPlugin,
  showsBlockEnds,
} from './decorations'
import { footnotePlugin, kSilent, newFootnoteId, renumberedState } from './footnotes'
import { typingAids } from './input_rules'
import type { FormattedAction } from './menu'
import {
  afterPaint,
  kLargePaste,
  largePasteSlice,
  literalSlice,
  pasteInParts,
  type PasteInParts,
} from './paste'
import { kFormattedPasteLimit, oversizedPaste, oversizedTransfer } from '../paste_limit'
import { findPassage } from './reveal'
import { aidsLayerPlugin } from './aids_layer'
import './formatted.css'

/** The formatted surface: `run` also takes the two note entries of its menu. */
export interface FormattedSurface extends EditorSurface {
  run(action: FormattedAction): boolean
}

export function isFormattedSurface(surface: EditorSurface): surface is FormattedSurface {
  return surface.view === 'formatted'
}

/** The tree of `content`; null (logged) when it is not a tree this schema reads. */
function readTree(content: SurfaceContent): PMNode | null {
  if (content.kind !== 'tree') {
    console.error('The formatted view holds a tree, not Markdown text')
    return null
  }
  try {
    const doc = PMNode.fromJSON(schema, content.tree)
    doc.check()
    return doc
  } catch (error) {
    console.error('The formatted view could not read the document tree', error)
    return null
  }
}

const emptyDocument = () => schema.nodes.doc.create(null, schema.nodes.paragraph.create())

// The JSON of each top-level block, kept while the block lives: the engine keeps the nodes of
// the blocks a change did not touch, so reading the tree after a keystroke makes one block's
// JSON and reuses the others' objects (which the snapshot's edit then recognises as unchanged).
// Readers never change a tree they were given.
const blockJson = new WeakMap<PMNode, unknown>()

/** The document as the content format's JSON, its unchanged blocks' objects reused. */
export function treeJsonOf(doc: PMNode): TreeJson {
  const content: unknown[] = []
  doc.forEach((block) => {
    let json = blockJson.get(block)
    if (json === undefined) {
      json = block.toJSON()
      blockJson.set(block, json)
    }
    content.push(json)
  })
  // The document without its blocks: its type and attributes as the engine writes them.
  const outer = doc.copy().toJSON() as TreeJson
  return { ...outer, content }
}

const insertHardBreak: Command = (state, dispatch) => {
  dispatch?.(state.tr.replaceSelectionWith(schema.nodes.hardBreak.create()).scrollIntoView())
  return true
}

/** The nearest ancestor that scrolls. */
function scroller(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight > node.clientHeight) {
      return node
    }
  }
  return null
}

export const createFormattedSurface = ((args: SurfaceFactoryArgs): FormattedSurface => {
  const { callbacks } = args
  let options: SurfaceOptions = args.options
  let notes: NoteRange[] = []
  let destroyed = false
  let pasting: PasteInParts | null = null

  const keys: Record<string, Command> = {
    'Mod-z': () => (callbacks.onUndo(), true),
    'Shift-Mod-z': () => (callbacks.onRedo(), true),
    'Mod-y': () => (callbacks.onRedo(), true),
    'Mod-b': toggleMark(schema.marks.bold),
    'Mod-i': toggleMark(schema.marks.italic),
    'Mod-e': toggleMark(schema.marks.code),
    'Shift-Mod-x': toggleMark(schema.marks.strike),
    'Shift-Enter': chainCommands(exitCode, insertHardBreak),
    'Mod-Enter': chainCommands(exitCode, insertHardBreak),
    Enter: splitListItem,
  }

  const plugins: Plugin[] = [
    keymap(keys),
    keymap(baseKeymap),
    typingAids(),
    footnotePlugin(),
    invisiblesPlugin(() => options),
    aidsLayerPlugin(() => options),
    paragraphNumbersPlugin(() => options),
    notesPlugin(() => notes),
    placeholderPlugin(() => callbacks.t('Start writing. Wrendle keeps track.')),
  ]

  const makeState = (doc: PMNode) => renumberedState(EditorState.create({ doc, plugins }))

  const view: EditorView = new EditorView(args.parent, {
    state: makeState(readTree(args.content) ?? emptyDocument()),
    attributes: (state) => {
      const classes = ['wrendle-formatted']
      if (isEmptyDocument(state.doc)) classes.push('wrendle-empty-editor')
      if (showsBlockEnds(state)) classes.push('wrendle-hide-placeholder')
      if (options.showParagraphNumbers) classes.push('wrendle-paragraph-numbers')
      const attributes: Record<string, string> = {
        class: classes.join(' '),
        spellcheck: 'true',
      }
      if (options.spellLanguage) attributes.lang = options.spellLanguage
      return attributes
    },
    dispatchTransaction(tr) {
      const before = view.state
      const { state } = before.applyTransaction(tr)
      view.updateState(state)
      pasting?.map(tr)
      if (tr.docChanged && !tr.getMeta(kSilent)) callbacks.onChange()
      if (!before.selection.eq(state.selection)) callbacks.onSelectionChange()
    },
    clipboardTextSerializer: (slice) => slice.content.textBetween(0, slice.content.size, '\n\n'),
    handlePaste(view, event) {
      const text = event.clipboardData?.getData('text/plain') ?? ''
      if (!text || !looksLikeMarkdown(text) || view.state.selection.$from.parent.type.spec.code) {
        return false
      }
      view.dispatch(view.state.tr.replaceSelection(literalSlice(text)).scrollIntoView())
      return true
    },
    handleDOMEvents: {
      // Before the engine parses the clipboard: a paste above the limit is refused whole.
      paste(_view, event) {
        const data = (event as ClipboardEvent).clipboardData
        const size = oversizedTransfer(data, kFormattedPasteLimit)
        if (size !== null) {
          event.preventDefault()
          callbacks.onPasteRefused(size)
          return true
        }
        return takeLargePaste(data, event)
      },
      beforeinput(_view, event) {
        const type = (event as InputEvent).inputType
        if (type !== 'historyUndo' && type !== 'historyRedo') return false
        event.preventDefault()
        if (type === 'historyUndo') callbacks.onUndo()
        else callbacks.onRedo()
        return true
      },
      click(_view, event) {
        // Links never open from the editor.
        if ((event.target as Element | null)?.closest?.('a')) event.preventDefault()
        return false
      },
      contextmenu(view, event) {
        event.preventDefault()
        placeForMenu(view, event)
        callbacks.onContextMenu({ x: event.clientX, y: event.clientY })
        return true
      },
    },
  })

  /** A paste too large to draw at once goes in a part at a time (paste.ts). */
  function takeLargePaste(data: DataTransfer | null, event: Event): boolean {
    const text = data?.getData('text/plain') ?? ''
    const html = data?.getData('text/html') ?? ''
    const { $from } = view.state.selection
    if (Math.max(text.length, html.length) < kLargePaste || $from.parent.type.spec.code) {
      return false
    }
    event.preventDefault()
    pasting?.cancel()
    const slice = largePasteSlice(text, html, $from)
    pasting = pasteInParts(view, slice, afterPaint, () => (pasting = null))
    if (!pasting) view.dispatch(view.state.tr.replaceSelection(slice).scrollIntoView())
    return true
  }

  function placeForMenu(view: EditorView, event: MouseEvent) {
    const { state } = view
    let hit: { pos: number; inside: number } | null = null
    try {
      hit = view.posAtCoords({ left: event.clientX, top: event.clientY })
    } catch {
      hit = null // no layout (a view without rendering)
    }
    const target = event.target as Element | null
    const footnoteDom = target?.closest?.('sup[data-wrendle-footnote]')
    if (footnoteDom) {
      const at = view.posAtDOM(footnoteDom, 0)
      for (const pos of [hit?.inside ?? -1, at - 1, at]) {
        if (pos >= 0 && state.doc.nodeAt(pos)?.type === schema.nodes.footnoteReference) {
          view.dispatch(state.tr.setSelection(NodeSelection.create(state.doc, pos)))
          return
        }
      }
    }
    if (!hit) return
    const { from, to, empty } = state.selection
    if (!empty && hit.pos >= from && hit.pos <= to) return
    view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(hit.pos))))
  }

  function afterAsk(doc: PMNode, apply: () => void) {
    if (destroyed || view.state.doc !== doc) return // the text changed meanwhile
    apply()
    view.focus()
  }

  function askLink(): boolean {
    const target = linkTarget(view.state)
    if (!target) return false
    const doc = view.state.doc
    void callbacks
      .ask({ title: 'Link', placeholder: 'Link URL', value: target.href })
      .then((answer) => {
        if (answer === null) return
        afterAsk(doc, () => view.dispatch(applyLink(view.state, target.from, target.to, answer)))
      })
    return true
  }

  function askFootnote(): boolean {
    const doc = view.state.doc
    const selected = selectedFootnote(view.state)
    const at = view.state.selection.to
    const $at = view.state.doc.resolve(at)
    const footnote = schema.nodes.footnoteReference
    if (!selected && !$at.parent.canReplaceWith($at.index(), $at.index(), footnote)) return false
    void callbacks
      .ask({
        title: 'Footnote',
        placeholder: 'Footnote text',
        value: (selected?.node.attrs.body as string | undefined) ?? '',
      })
      .then((answer) => {
        if (answer === null) return
        const body = answer.trim()
        if (selected) {
          afterAsk(doc, () =>
            view.dispatch(view.state.tr.setNodeAttribute(selected.pos, 'body', body)),
          )
        } else if (body) {
          afterAsk(doc, () => view.dispatch(insertFootnote(view.state, at, body, newFootnoteId())))
        }
      })
    return true
  }

  /** The text to copy: the selection's, or the window's selected text. */
  function copyText(): string {
    return selectedText(view.state) || (window.getSelection?.()?.toString() ?? '')
  }

  async function writeClipboard(text: string): Promise<boolean> {
    const clipboard = navigator.clipboard as Clipboard | undefined
    if (clipboard?.writeText) {
      try {
        await clipboard.writeText(text)
        return true
      } catch {
        // fall back to the engine's own copy below
      }
    }
    return document.execCommand('copy')
  }

  function cut(): boolean {
    const { from, to, empty } = view.state.selection
    if (empty) return false
    const doc = view.state.doc
    void writeClipboard(selectedText(view.state)).then((written) => {
      if (written)
        afterAsk(doc, () => view.dispatch(view.state.tr.delete(from, to).scrollIntoView()))
    })
    return true
  }

  function paste(): boolean {
    const clipboard = navigator.clipboard as Clipboard | undefined
    if (!clipboard?.readText) return document.execCommand('paste')
    void clipboard.readText().then(
      (text) => {
        if (!text || destroyed) return
        const size = oversizedPaste({ text }, kFormattedPasteLimit)
        if (size !== null) return callbacks.onPasteRefused(size)
        view.dispatch(view.state.tr.replaceSelection(literalSlice(text)).scrollIntoView())
        view.focus()
      },
      () => undefined, // the platform refused to read the clipboard
    )
    return true
  }

  function runAction(action: FormattedAction): boolean {
    const command = blockCommands[action as EditorAction]
    if (command) {
      const done = command(view.state, view.dispatch)
      if (done) view.focus()
      return done
    }
    switch (action) {
      case 'link':
        return askLink()
      case 'footnote':
        return askFootnote()
      case 'copy': {
        const text = copyText()
        if (!text) return false
        void writeClipboard(text)
        return true
      }
      case 'cut':
        return cut()
      case 'paste':
        return paste()
      case 'selectAll':
        return selectAll(view.state, view.dispatch)
      case 'addNote': {
        const { from, to, empty } = view.state.selection
        const quote = selectedText(view.state).trim()
        if (empty || !quote || noteAt(view.state)) return false
        callbacks.onAddNote({ from, to, quote })
        return true
      }
      case 'editNote': {
        const note = noteAt(view.state)
        if (!note) return false
        callbacks.onEditNote(note.id)
        return true
      }
      default:
        return false
    }
  }

  return {
    view: 'formatted',
    getContent: () => ({ kind: 'tree', tree: treeJsonOf(view.state.doc) }),
    setContent(content) {
      // Unreadable content never replaces the author's text.
      const doc = readTree(content)
      if (!doc) return
      pasting?.cancel()
      const { from, to } = view.state.selection
      let state = makeState(doc)
      const size = state.doc.content.size
      const selection = TextSelection.between(
        state.doc.resolve(Math.min(from, size)),
        state.doc.resolve(Math.min(to, size)),
      )
      state = state.apply(state.tr.setSelection(selection))
      view.updateState(state)
    },
    setOptions(next) {
      options = next
      view.dispatch(view.state.tr.setMeta(optionsKey, next).setMeta(kSilent, true))
    },
    setNotes(next) {
      notes = next
      view.dispatch(view.state.tr.setMeta(notesKey, next).setMeta(kSilent, true))
    },
    run: runAction,
    activeStates: () => activeStates(view.state),
    selectedText: () => selectedText(view.state),
    noteAtSelection: () => noteAt(view.state)?.id ?? null,
    // Positions in the tree are not source offsets: the Markdown views answer these.
    sourceSelection: () => null,
    insertAfterSource: () => {},
    reveal(excerpt) {
      const found = findPassage(view.state.doc, excerpt)
      if (!found) return false
      const { state } = view
      view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, found.from, found.to)))
      scrollToMiddle(found.from)
      return true
    },
    focus: () => view.focus(),
    destroy() {
      destroyed = true
      pasting?.cancel()
      view.destroy()
    },
  }

  function scrollToMiddle(pos: number) {
    try {
      const box = scroller(view.dom)
      const coords = view.coordsAtPos(pos)
      if (box) {
        const frame = box.getBoundingClientRect()
        box.scrollTop += coords.top - (frame.top + box.clientHeight / 2)
        return
      }
    } catch {
      // no layout: fall back to the element
    }
    const { node } = view.domAtPos(pos)
    const element = node instanceof Element ? node : node.parentElement
    element?.scrollIntoView?.({ block: 'center' })
  }
}) satisfies SurfaceFactory
