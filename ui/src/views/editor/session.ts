// One editor instance of the page: the surface of the current view over one document, its undo
// history and its snapshot pusher. A new instance of the core's (another document, or a
// temporary id become real) is a new session, so nothing carries over.
import { UndoHistory, type Timers } from '../../editor/history'
import {
  decideLoad,
  SnapshotPusher,
  type Frames,
  type SaveRequest,
  type Send,
} from '../../editor/snapshots'
import type {
  EditorSurface,
  NoteRange,
  SurfaceCallbacks,
  SurfaceContent,
  SurfaceOptions,
  TreeJson,
  ViewMode,
} from '../../editor/surface'
import type { EditorStore } from '../../protocol/stores'
import { replaceNoteComment } from '../../editor/markdown'
import type { SurfaceFactories } from './surfaces'

export type Load = NonNullable<EditorStore['load']>

/** What the toolbar and the status line show of the session. */
export interface SessionState {
  view: ViewMode
  ready: boolean
  canUndo: boolean
  canRedo: boolean
  /** The document's text as last taken (for the word count). */
  text: string
  /** The selected text (for the selection's word count). */
  selection: string
  /** The author's changes the core has journalled on the device (counted as `seq`). */
  journalledSeq: number
}

export interface SessionOptions {
  documentId: string
  instance: number
  host: HTMLElement
  view: ViewMode
  factories: SurfaceFactories
  send: Send
  surfaceOptions: SurfaceOptions
  /** The surface's callbacks the shell answers with the author (prompts, notes, the menu). */
  callbacks: Omit<SurfaceCallbacks, 'onChange' | 'onSelectionChange' | 'onUndo' | 'onRedo'>
  onState: (state: SessionState) => void
  /** The text of a tree for counting. */
  textOf: (tree: TreeJson) => string
  timers: Timers
  frames: Frames
}

// Every field of the state, so a field added later is compared too.
const kStateFields: Record<keyof SessionState, true> = {
  view: true,
  ready: true,
  canUndo: true,
  canRedo: true,
  text: true,
  selection: true,
  journalledSeq: true,
}
const kStateKeys = Object.keys(kStateFields) as (keyof SessionState)[]

const isMarkdownView = (view: ViewMode) => view !== 'formatted'

interface Conversion {
  tree: TreeJson
  markdown: string
  seq: number
  serial: number
  notes: string
}

/**
 * What a closed session leaves to the next session of the same document and instance. The frame
 * makes the editor anew when its layout changes (wide and narrow place it differently): the old
 * session closes and the new one is made in the same commit. The new session goes on from the
 * text that was on screen and from its count of changes, not from the load the instance was
 * opened with: that load would put the opening text back over everything written since, and the
 * core would take the restarted count for old news. The handoff lasts until the current task's
 * microtasks run, so nothing of a document is kept past that commit.
 */
interface Handoff {
  key: string
  view: ViewMode
  content: SurfaceContent
  seq: number
  lastSerial: number
  savedMarkdown: string | null
}
let handoff: Handoff | null = null
const handoffKey = (documentId: string, instance: number) => `${documentId}\n${instance}`

function takeHandoff(key: string): Handoff | null {
  const taken = handoff?.key === key ? handoff : null
  handoff = null
  return taken
}

export class EditorSession {
  private surface_: EditorSurface | null = null
  private readonly history_: UndoHistory
  private readonly pusher_: SnapshotPusher
  private lastSerial_ = 0
  /** The Markdown last put in or saved: leaving a Markdown view with other text saves. */
  private savedMarkdown_: string | null = null
  private notes_: NoteRange[] = []
  private state_: SessionState
  /** The state the shell was last given. */
  private shown_: SessionState | null = null
  private closed_ = false
  private switching_: Promise<void> = Promise.resolve()
  /**
   * The last conversion of the current content: its two forms, and what they held for (the
   * author's change count, the core's last load, the notes). A switch back with nothing of these
   * changed takes the other form as it is instead of converting the whole document again.
   */
  private converted_: Conversion | null = null

  constructor(private readonly options: SessionOptions) {
    this.state_ = {
      view: options.view,
      ready: false,
      canUndo: false,
      canRedo: false,
      text: '',
      selection: '',
      journalledSeq: 0,
    }
    this.history_ = new UndoHistory({ kind: 'markdown', text: '' }, options.timers, () =>
      this.update_({ canUndo: this.history_.canUndo, canRedo: this.history_.canRedo }),
    )
    this.pusher_ = new SnapshotPusher({
      documentId: options.documentId,
      instance: options.instance,
      send: options.send,
      read: () => ({ view: this.state_.view, content: this.content_() }),
      timers: options.timers,
      frames: options.frames,
      onSnapshot: (content) => this.update_({ text: this.textOf_(content) }),
      onJournalled: (seq) => this.update_({ journalledSeq: seq }),
    })
    const handed = takeHandoff(handoffKey(options.documentId, options.instance))
    if (handed) this.resume_(handed)
  }

  get seq(): number {
    return this.pusher_.seq
  }

  /** Whether a change has not yet reached the device's journal. */
  get dirty(): boolean {
    return this.pusher_.dirty
  }

  get surface(): EditorSurface | null {
    return this.surface_
  }

  /** A load of the core's: applied on the compare-and-set of `seq`, else refused. */
  applyLoad(load: Load): void {
    const decision = decideLoad(load, { seq: this.seq, lastSerial: this.lastSerial_ })
    if (decision === 'seen' || this.closed_) return
    this.lastSerial_ = load.serial
    if (decision === 'refuse') {
      this.sendQuietly_('editor.loadRefused', { serial: load.serial, seq: this.seq })
      return
    }
    const content = this.formOf_(load, this.state_.view)
    this.savedMarkdown_ = load.markdown
    if (this.surface_) this.surface_.setContent(content)
    else this.mount_(this.state_.view, content)
    if (load.reason === 'open') this.history_.reset(content)
    else this.history_.record(content)
    this.pusher_.loaded()
    this.update_({ ready: true, text: this.textOf_(content) })
  }

  setOptions(options: SurfaceOptions): void {
    this.options.surfaceOptions = options
    this.surface_?.setOptions(options)
  }

  setNotes(notes: NoteRange[]): void {
    this.notes_ = notes
    this.surface_?.setNotes(notes)
  }

  /** The author's change (the surface's `onChange`). */
  changed(): void {
    this.pusher_.changed()
    this.history_.changed(() => this.content_())
  }

  async undo(): Promise<void> {
    await this.restore_(this.history_.undo())
  }

  async redo(): Promise<void> {
    await this.restore_(this.history_.redo())
  }

  /**
   * Moves the content to another view's surface, converting it through the core; switches run
   * one after another. Before the first load it only chooses the view to open in.
   */
  switchView(to: ViewMode): Promise<void> {
    // A surface that failed to mount leaves the view as it was; the next switch still runs.
    this.switching_ = this.switching_.then(() => this.switchNow_(to)).catch(() => {})
    return this.switching_
  }

  private async switchNow_(to: ViewMode): Promise<void> {
    const from = this.state_.view
    if (from === to || this.closed_) return
    if (!this.surface_) return this.update_({ view: to })
    // The history takes the leaving surface's text while it can still read it.
    this.history_.flush()
    const content = await this.stableContentIn_(to, this.leavingSave_(from, to))
    if (content === null || this.closed_) return
    this.surface_.destroy()
    this.surface_ = null
    this.mount_(to, content)
    this.update_({ view: to })
    // The converted text is what the core holds: leaving it unchanged needs no save.
    if (content.kind === 'markdown') this.savedMarkdown_ = content.text
    if (to !== 'formatted') return
    // The parsed tree is new content for the core: a change of its own, saved openly once the
    // new surface is painted (the snapshot reads and sends the whole tree).
    this.pusher_.changed()
    if (this.converted_) this.converted_.seq = this.seq
    this.options.frames.request(() => {
      if (!this.closed_) void this.pusher_.flush('open')
    })
  }

  /** Edits the hidden note comment of a Markdown view after the note's text changed. */
  rewriteNoteComment(noteId: string, body: string): void {
    const content = this.surface_?.getContent()
    if (content?.kind !== 'markdown') return
    const text = replaceNoteComment(content.text, noteId, body)
    if (text === null) return
    this.surface_?.setContent({ kind: 'markdown', text })
    this.changed()
  }

  /** Sends what is pending; `save` asks the core for a save with it. */
  flush(save: SaveRequest = 'none'): Promise<unknown> | null {
    return this.surface_ ? this.pusher_.flush(save) : null
  }

  /** Flushes, then lets the surface go: before unmounting, a reload, or leaving the page. */
  close(): void {
    if (this.closed_) return
    this.flush(this.leavingSave_(this.state_.view, null))
    if (this.surface_) {
      const { documentId, instance } = this.options
      const left: Handoff = {
        key: handoffKey(documentId, instance),
        view: this.state_.view,
        content: this.content_(),
        seq: this.seq,
        lastSerial: this.lastSerial_,
        savedMarkdown: this.savedMarkdown_,
      }
      handoff = left
      queueMicrotask(() => {
        if (handoff === left) handoff = null
      })
    }
    this.closed_ = true
    this.pusher_.dispose()
    this.history_.dispose()
    this.surface_?.destroy()
    this.surface_ = null
  }

  /** Goes on from a closed session of the same instance: its text, count and last load. */
  private resume_(handed: Handoff): void {
    this.lastSerial_ = handed.lastSerial
    this.savedMarkdown_ = handed.savedMarkdown
    this.pusher_.resume(handed.seq)
    this.mount_(handed.view, handed.content)
    this.history_.reset(handed.content)
    this.update_({ ready: true, text: this.textOf_(handed.content) })
  }

  private mount_(view: ViewMode, content: SurfaceContent): void {
    const { factories, host, surfaceOptions, callbacks } = this.options
    this.state_ = { ...this.state_, view }
    this.surface_ = factories[view]({
      parent: host,
      content,
      options: surfaceOptions,
      callbacks: {
        ...callbacks,
        onChange: () => this.changed(),
        onSelectionChange: () => this.update_({ selection: this.surface_?.selectedText() ?? '' }),
        onUndo: () => void this.undo(),
        onRedo: () => void this.redo(),
      },
    })
    this.surface_.setNotes(this.notes_)
  }

  /** Leaving a Markdown view whose text changed asks for a quiet save. */
  private leavingSave_(from: ViewMode, to: ViewMode | null): SaveRequest {
    const content = this.surface_?.getContent()
    if (!isMarkdownView(from) || to === 'formatted' || content?.kind !== 'markdown') return 'none'
    if (content.text === this.savedMarkdown_) return 'none'
    this.savedMarkdown_ = content.text
    return 'quiet'
  }

  /**
   * The content in `to`'s form: flushed first, converted, and converted again when the author
   * changed it meanwhile.
   */
  private async stableContentIn_(to: ViewMode, save: SaveRequest): Promise<SurfaceContent | null> {
    void this.pusher_.flush(save)
    const reused = this.reusedConversion_(to)
    if (reused) return reused
    for (let attempt = 0; attempt < 3; attempt++) {
      const [seq, serial] = [this.seq, this.lastSerial_]
      const content = this.content_()
      const kept = this.pusher_.keptAs(this.state_.view, content)
      const converted = await this.convert_(content, to, kept)
      if (converted === null) return null
      if (this.seq === seq && this.lastSerial_ === serial) {
        this.remember_(content, converted)
        return converted
      }
      void this.pusher_.flush()
    }
    return null
  }

  /** The other form of the last conversion, when the content is still the one converted. */
  private reusedConversion_(to: ViewMode): SurfaceContent | null {
    const last = this.converted_
    if (!last || last.seq !== this.seq || last.serial !== this.lastSerial_) return null
    if (last.notes !== JSON.stringify(this.notes_)) return null
    return isMarkdownView(to)
      ? { kind: 'markdown', text: last.markdown }
      : { kind: 'tree', tree: last.tree }
  }

  private remember_(from: SurfaceContent, to: SurfaceContent): void {
    const forms = [from, to]
    const tree = forms.find((c) => c.kind === 'tree')
    const markdown = forms.find((c) => c.kind === 'markdown')
    this.converted_ =
      tree?.kind === 'tree' && markdown?.kind === 'markdown'
        ? {
            tree: tree.tree,
            markdown: markdown.text,
            seq: this.seq,
            serial: this.lastSerial_,
            notes: JSON.stringify(this.notes_),
          }
        : null
  }

  /** Puts a snapshot of the history back, in the current view, and saves it at once. */
  private async restore_(snapshot: SurfaceContent | null): Promise<void> {
    if (!snapshot || !this.surface_) return
    const content = await this.convert_(snapshot, this.state_.view)
    if (!content || !this.surface_ || this.closed_) return
    this.surface_.setContent(content)
    this.pusher_.changed()
    const markdown = isMarkdownView(this.state_.view)
    if (markdown && content.kind === 'markdown') this.savedMarkdown_ = content.text
    void this.pusher_.flush(markdown ? 'quiet' : 'open')
  }

  /**
   * `content` in the form of `view`, through the core's content library when it differs. The
   * snapshot the core keeps (`kept`, its number) is converted there, the whole text not sent
   * again; when the core keeps another by then, the content goes whole.
   */
  private async convert_(
    content: SurfaceContent,
    view: ViewMode,
    kept: number | null = null,
  ): Promise<SurfaceContent | null> {
    const wanted = isMarkdownView(view) ? 'markdown' : 'tree'
    if (content.kind === wanted) return content
    const { documentId, instance, send } = this.options
    const whole =
      content.kind === 'tree'
        ? { documentId, to: 'markdown', tree: content.tree }
        : { documentId, to: 'tree', markdown: content.text }
    const asks =
      kept === null ? [whole] : [{ documentId, to: whole.to, instance, seq: kept }, whole]
    for (const args of asks) {
      try {
        const answer = (await send('editor.convert', args)) as {
          markdown?: string
          tree?: TreeJson
        }
        if (wanted === 'markdown' && typeof answer?.markdown === 'string') {
          return { kind: 'markdown', text: answer.markdown }
        }
        if (wanted === 'tree' && answer?.tree) return { kind: 'tree', tree: answer.tree }
      } catch {
        // The core keeps another snapshot, or could not convert (it logs why).
      }
    }
    return null
  }

  private formOf_(load: Load, view: ViewMode): SurfaceContent {
    return isMarkdownView(view)
      ? { kind: 'markdown', text: load.markdown }
      : { kind: 'tree', tree: load.tree as TreeJson }
  }

  private content_(): SurfaceContent {
    return this.surface_?.getContent() ?? { kind: 'markdown', text: '' }
  }

  private textOf_(content: SurfaceContent): string {
    return content.kind === 'tree' ? this.options.textOf(content.tree) : content.text
  }

  private sendQuietly_(name: string, args: Record<string, unknown>): void {
    const { documentId, instance, send } = this.options
    void send(name, { documentId, instance, ...args }).catch(() => {})
  }

  /**
   * Tells the shell of a change of state, and only of a change: the surface reports every
   * keystroke (a change, a new caret), and an unchanged state must not render the shell again.
   */
  private update_(change: Partial<SessionState>): void {
    this.state_ = { ...this.state_, ...change }
    const shown = this.shown_
    if (shown && kStateKeys.every((key) => shown[key] === this.state_[key])) return
    this.shown_ = this.state_
    this.options.onState(this.state_)
  }
}
