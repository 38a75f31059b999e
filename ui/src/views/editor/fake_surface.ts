// A writing surface for the shell's tests: it holds its content as given, and `type(...)`
// changes it the way an author's keystroke would (an `onChange`).
import type {
  EditorAction,
  EditorSurface,
  NoteRange,
  SurfaceCallbacks,
  SurfaceContent,
  SurfaceFactoryArgs,
  SourceRange,
  SurfaceOptions,
  TreeJson,
  ViewMode,
} from '../../editor/surface'
import type { SurfaceFactories } from './surfaces'

export interface FakeSurface extends EditorSurface {
  content: SurfaceContent
  callbacks: SurfaceCallbacks
  options: SurfaceOptions
  notes: NoteRange[]
  ran: EditorAction[]
  setContents: SurfaceContent[]
  destroyed: boolean
  selection: string
  noteAtCaret: string | null
  /** The selection in the source of a Markdown view. */
  sourceRange: SourceRange | null
  active: Partial<Record<EditorAction, boolean>>
  /** The author types: the content becomes `text` (a paragraph of it in the formatted view). */
  type(text: string): void
}

/** A tree of one paragraph per text. */
export const treeOf = (...texts: string[]): TreeJson => ({
  type: 'doc',
  content: texts.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })),
})

export const paragraphs = (...texts: string[]): SurfaceContent => ({
  kind: 'tree',
  tree: treeOf(...texts),
})

function fakeSurface(view: ViewMode, args: SurfaceFactoryArgs): FakeSurface {
  const element = document.createElement('div')
  element.dataset.testid = `surface-${view}`
  args.parent.append(element)
  const surface: FakeSurface = {
    view,
    content: args.content,
    callbacks: args.callbacks,
    options: args.options,
    notes: [],
    ran: [],
    setContents: [],
    destroyed: false,
    selection: '',
    noteAtCaret: null,
    sourceRange: null,
    active: {},
    type(text) {
      surface.content = view === 'formatted' ? paragraphs(text) : { kind: 'markdown', text }
      surface.callbacks.onChange()
    },
    getContent: () => surface.content,
    setContent(content) {
      surface.content = content
      surface.setContents.push(content)
    },
    setOptions: (options) => void (surface.options = options),
    setNotes: (notes) => void (surface.notes = notes),
    // Like the formatted view, "Edit note" calls back with the note under the caret.
    run(action) {
      surface.ran.push(action)
      if ((action as string) === 'editNote' && surface.noteAtCaret !== null) {
        surface.callbacks.onEditNote(surface.noteAtCaret)
      }
      return true
    },
    activeStates: () => surface.active,
    selectedText: () => surface.selection,
    noteAtSelection: () => surface.noteAtCaret,
    sourceSelection: () => (view === 'formatted' ? null : surface.sourceRange),
    insertAfterSource(range, text) {
      if (surface.content.kind !== 'markdown') return
      const source = surface.content.text
      surface.sourceRange = range
      surface.type(source.slice(0, range.to) + text + source.slice(range.to))
    },
    reveal: () => false,
    focus: () => {},
    destroy() {
      surface.destroyed = true
      element.remove()
    },
  }
  return surface
}

/** Factories that keep every surface they made, newest last. */
export function fakeFactories(): { factories: SurfaceFactories; made: FakeSurface[] } {
  const made: FakeSurface[] = []
  const factory = (view: ViewMode) => (args: SurfaceFactoryArgs) => {
    const surface = fakeSurface(view, args)
    made.push(surface)
    return surface
  }
  return {
    factories: {
      formatted: factory('formatted'),
      hybrid: factory('hybrid'),
      markup: factory('markup'),
    },
    made,
  }
}
