// The page's half of saving: it counts the author's changes of the open instance (`seq`), tells
// the core of them once per animation frame, after the frame is painted (`editor.changed`, which
// drives the core's autosave timing), and sends the content itself at most every 300 ms while the
// author types (`editor.snapshot`, journalled on the device before the core answers), and at once
// before the surface goes away. The core saves the newest journalled snapshot; the page never saves itself.
import type { Timers } from './history'
import type { SurfaceContent, ViewMode } from './surface'

export const kSnapshotIntervalMs = 300

/** What the snapshot asks of the core besides journalling: nothing, a quiet or an open save. */
export type SaveRequest = 'none' | 'quiet' | 'open'

export type Send = (name: string, args: Record<string, unknown>) => Promise<unknown>

/** Runs once the next frame is painted; injected so the tests run without a browser's frames. */
export interface Frames {
  request(run: () => void): unknown
  cancel(handle: unknown): void
}

// The change notice goes out in a task after the frame, not in the frame's own callbacks: the
// keystroke's paint never waits for the bridge.
export const windowFrames: Frames = {
  request: (run) => {
    const handle = { frame: 0, timer: 0 }
    handle.frame = window.requestAnimationFrame(() => {
      handle.timer = window.setTimeout(run, 0)
    })
    return handle
  },
  cancel: (handle) => {
    const { frame, timer } = handle as { frame: number; timer: number }
    window.cancelAnimationFrame(frame)
    window.clearTimeout(timer)
  },
}

/** The snapshot's content fields: the formatted view sends its tree, the others their text. */
export function snapshotFields(view: ViewMode, content: SurfaceContent) {
  return {
    view,
    tree: content.kind === 'tree' ? content.tree : null,
    markdown: content.kind === 'markdown' ? content.text : null,
  }
}

export interface PusherOptions {
  documentId: string
  instance: number
  send: Send
  /** The surface's view and content now. */
  read: () => { view: ViewMode; content: SurfaceContent }
  timers: Timers
  frames: Frames
  /** Called after each snapshot is taken (the status line recounts its words then). */
  onSnapshot?: (content: SurfaceContent) => void
  /** Called when the core has journalled changes up to `seq` on the device. */
  onJournalled?: (seq: number) => void
}

export class SnapshotPusher {
  private seq_ = 0
  private sentSeq_ = 0
  private journalledSeq_ = 0
  private frame_: unknown = null
  private timer_: unknown = null

  constructor(private readonly options: PusherOptions) {}

  /** The number of the author's changes in this instance. */
  get seq(): number {
    return this.seq_
  }

  /** Whether a change has not yet been journalled on the device. */
  get dirty(): boolean {
    return this.seq_ > this.journalledSeq_
  }

  /** One change of the author's. */
  changed(): void {
    this.seq_ += 1
    this.frame_ ??= this.options.frames.request(() => {
      this.frame_ = null
      this.sendChanged_()
    })
    this.timer_ ??= this.options.timers.setTimeout(() => {
      this.timer_ = null
      void this.push_('none')
    }, kSnapshotIntervalMs)
  }

  /**
   * Sends what is pending now: the change notice, then the snapshot when a change was not sent
   * yet or a save is asked for. Answers once the core has journalled it (null when nothing
   * was sent).
   */
  flush(save: SaveRequest = 'none'): Promise<unknown> | null {
    if (this.frame_ !== null) {
      this.options.frames.cancel(this.frame_)
      this.frame_ = null
      this.sendChanged_()
    }
    if (this.timer_ !== null) this.options.timers.clearTimeout(this.timer_)
    this.timer_ = null
    if (save === 'none' && this.sentSeq_ === this.seq_) return null
    return this.push_(save)
  }

  /** Content the core put into the editor: what it holds is the core's already. */
  loaded(): void {
    this.journalledSeq_ = Math.max(this.journalledSeq_, this.seq_)
    this.sentSeq_ = Math.max(this.sentSeq_, this.seq_)
  }

  /** Stops the timers without sending (after a flush). */
  dispose(): void {
    if (this.frame_ !== null) this.options.frames.cancel(this.frame_)
    if (this.timer_ !== null) this.options.timers.clearTimeout(this.timer_)
    this.frame_ = this.timer_ = null
  }

  private sendChanged_(): void {
    const { documentId, instance, send } = this.options
    void send('editor.changed', { documentId, instance, seq: this.seq_ }).catch(() => {})
  }

  private push_(save: SaveRequest): Promise<unknown> {
    const { documentId, instance, send, read, onSnapshot } = this.options
    const seq = this.seq_
    const { view, content } = read()
    this.sentSeq_ = seq
    onSnapshot?.(content)
    const args = { documentId, instance, seq, ...snapshotFields(view, content), save }
    return send('editor.snapshot', args).then(
      (answer) => {
        const journalled = (answer as { seq?: unknown } | null)?.seq
        if (typeof journalled === 'number' && journalled > this.journalledSeq_) {
          this.journalledSeq_ = journalled
          this.options.onJournalled?.(journalled)
        }
        return answer
      },
      // The core logs a snapshot it could not keep; the next flush sends the text again.
      () => {
        this.sentSeq_ = Math.min(this.sentSeq_, this.journalledSeq_)
        return null
      },
    )
  }
}

/** What to do with a `load` of the core's. */
export type LoadDecision = 'apply' | 'refuse' | 'seen'

/**
 * A load applies only when the page has made no change beyond the one the core based it on
 * (compare-and-set on `seq`); a serial already handled is not looked at again.
 */
export function decideLoad(
  load: { serial: number; baseSeq: number },
  page: { seq: number; lastSerial: number },
): LoadDecision {
  if (load.serial <= page.lastSerial) return 'seen'
  return load.baseSeq === page.seq ? 'apply' : 'refuse'
}
