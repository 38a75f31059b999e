// The writing surface as the editor shell sees it: one interface over the three views, so the
// shell (history, snapshots, saving, menus, the view switch) never depends on the engine behind
// a view. `formatted/` implements it on ProseMirror, `markdown/` on CodeMirror 6 (hybrid and
// markup).
//
// Content: the formatted view holds a tree (the content format's JSON object, `{type: 'doc',
// content: [...]}`), the Markdown views hold text. `getContent` answers the form of the view;
// `setContent` takes the form of the view (the shell converts between forms).
//
// Changes: `onChange` fires for every change the author makes (typing, paste, a menu action),
// never for `setContent`. Undo and redo keys (Ctrl/Cmd+Z, Shift+Ctrl/Cmd+Z, Ctrl/Cmd+Y) are not
// handled by the engine: the surface calls `onUndo`/`onRedo` and the shell restores its own
// snapshot with `setContent`.

export type ViewMode = 'formatted' | 'hybrid' | 'markup'

/** The content format's tree as JSON (the same object the content library reads and writes). */
export type TreeJson = { type: 'doc'; content?: unknown[] } & Record<string, unknown>

export type SurfaceContent = { kind: 'tree'; tree: TreeJson } | { kind: 'markdown'; text: string }

/** The actions of the menus; each view runs the ones it has (`run` answers false otherwise). */
export type EditorAction =
  | 'paragraph'
  | 'heading1'
  | 'heading2'
  | 'heading3'
  | 'bold'
  | 'italic'
  | 'strike'
  | 'code'
  | 'highlight'
  | 'link'
  | 'quote'
  | 'bulletList'
  | 'numberedList'
  | 'footnote' // insert, or edit the selected reference (formatted)
  | 'pageBreak'
  | 'cut'
  | 'copy'
  | 'paste'
  | 'selectAll'

export type MarkupPasteMode = 'paragraphs' | 'line-breaks' | 'auto'

/** What the surface shows that depends on the writing preferences. */
export interface SurfaceOptions {
  showSpaces: boolean
  showBlockEndMarks: boolean
  showParagraphNumbers: boolean
  markupPasteMode: MarkupPasteMode
  /** `lang` of the editable element (spell checking follows it); null: the page's language. */
  spellLanguage: string | null
}

/** A hidden note of the open document (an annotation not ignored), for highlights and clicks. */
export interface NoteRange {
  id: string
  rangeFrom: number
  rangeTo: number
  state: 'open' | 'resolved' | 'ignored'
  body: string
}

/** A question to the author (the prompt dialog): null when cancelled. */
export interface AskRequest {
  title: string // message source text, e.g. 'Link', 'Footnote'
  placeholder: string
  value: string
}

export interface SurfaceCallbacks {
  onChange(): void
  onSelectionChange(): void
  onUndo(): void
  onRedo(): void
  /** Translates a message source text of the catalogs. */
  t(source: string, values?: Record<string, string | number>): string
  ask(request: AskRequest): Promise<string | null>
  /** "Add note" with a selection (formatted): positions in the tree and the quote. */
  onAddNote(selection: { from: number; to: number; quote: string }): void
  /** "Edit note" (formatted) or a click on a hidden note comment (hybrid). */
  onEditNote(noteId: string): void
  /** The secondary click of the formatted view: the shell draws the menu at the point. */
  onContextMenu(point: { x: number; y: number }): void
  /** A paste refused for its size (`size` characters, above the view's limit): nothing was pasted. */
  onPasteRefused(size: number): void
}

/** A range of the Markdown source, in UTF-16 offsets. */
export interface SourceRange {
  from: number
  to: number
}

export interface EditorSurface {
  readonly view: ViewMode
  getContent(): SurfaceContent
  /** Replaces the content without an `onChange` (a load, an undo, a restore). */
  setContent(content: SurfaceContent): void
  setOptions(options: SurfaceOptions): void
  /** The formatted view's highlights; the Markdown views ignore it. */
  setNotes(notes: NoteRange[]): void
  run(action: EditorAction): boolean
  /** Which actions are active at the selection (bold inside bold text, the heading level...). */
  activeStates(): Partial<Record<EditorAction, boolean>>
  /** The selected text, blocks joined by blank lines ('' for a caret). */
  selectedText(): string
  /** The annotation under the caret or selection (formatted), for "Edit note". */
  noteAtSelection(): string | null
  /** The selection in the Markdown source (the Markdown views); null in the formatted view. */
  sourceSelection(): SourceRange | null
  /**
   * Selects `range` of the Markdown source and inserts `text` right after it, as the author's
   * change (the Markdown views; the formatted view ignores it).
   */
  insertAfterSource(range: SourceRange, text: string): void
  /** Selects the first match of `excerpt` and scrolls it to the middle; false when not found. */
  reveal(excerpt: string): boolean
  focus(): void
  destroy(): void
}

export interface SurfaceFactoryArgs {
  parent: HTMLElement
  content: SurfaceContent
  options: SurfaceOptions
  callbacks: SurfaceCallbacks
}

export type SurfaceFactory = (args: SurfaceFactoryArgs) => EditorSurface
