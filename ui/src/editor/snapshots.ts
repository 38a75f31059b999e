// The page's half of saving: it counts the author's changes of the open instance (`seq`), tells
// the core of them once per animation frame, after the frame is painted (`editor.changed`, which
// drives the core's autosave timing), and sends the content itself at most every 300 ms while the
// author types (`editor.snapshot`, journalled on the device before the core answers), and at once
// before the surface goes away. The core saves the newest journalled snapshot; the page never saves itself.
//
// A snapshot carries the whole content only when the core has nothing to build on (the first of
// an instance or of a view, or after a refusal); otherwise it carries what changed since the one
// sent before (`edit` on `baseSeq`): one range of the Markdown text or of the top-level blocks.
// Handing a whole chapter to the bridge every 300 ms held the page's thread for milliseconds that
// grew with the chapter, and a keystroke arriving meanwhile waited for them.
import { sameSignature, type Timers } from './history'
import type { SurfaceContent, TreeJson, ViewMode } from './surface'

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

/**
 * What changed from one content to the next, as one replaced range: UTF-16 offsets of the
 * Markdown text (`text` goes in place of `from`..`to`), or indices of the tree's top-level
 * blocks (`blocks` go in place of those from `from` to before `to`).
 */
export type SnapshotEdit =
  { from: number; to: number; text: string } | { from: number; to: number; blocks: unknown[] }

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff

/** The changed range of two texts; it never splits a surrogate pair. */
export function textEdit(before: string, after: string): SnapshotEdit {
  const shorter = Math.min(before.length, after.length)
  let from = 0
  while (from < shorter && before.charCodeAt(from) === after.charCodeAt(from)) from++
  if (from > 0 && isHighSurrogate(before.charCodeAt(from - 1))) from--
  let [endBefore, endAfter] = [before.length, after.length]
  while (
    endBefore > from &&
    endAfter > from &&
    before.charCodeAt(endBefore - 1) === after.charCodeAt(endAfter - 1)
  ) {
    endBefore--
    endAfter--
  }
  if (endBefore < before.length && isLowSurrogate(before.charCodeAt(endBefore))) {
    endBefore++
    endAfter++
  }
  return { from, to: endBefore, text: after.slice(from, endAfter) }
}

/**
 * The changed run of top-level blocks of two trees. Blocks are compared by identity: the
 * formatted view answers the same object for a block it did not change, so an unchanged block
 * costs nothing and a changed one is sent again. Null when the trees differ outside their blocks.
 */
export function blocksEdit(before: TreeJson, after: TreeJson): SnapshotEdit | null {
  const keys = (tree: TreeJson) => Object.keys(tree).filter((key) => key !== 'content')
  const [outerBefore, outerAfter] = [keys(before), keys(after)]
  if (
    outerBefore.length !== outerAfter.length ||
    outerBefore.some((key) => !Object.is(before[key], after[key]))
  ) {
    return null
  }
  const [a, b] = [before.content ?? [], after.content ?? []]
  const shorter = Math.min(a.length, b.length)
  let from = 0
  while (from < shorter && a[from] === b[from]) from++
  let [endA, endB] = [a.length, b.length]
  while (endA > from && endB > from && a[endA - 1] === b[endB - 1]) {
    endA--
    endB--
  }
  return { from, to: endA, blocks: b.slice(from, endB) }
}

/** The edit from `before` to `after`; null when only the whole content will do. */
export function snapshotEdit(before: SurfaceContent, after: SurfaceContent): SnapshotEdit | null {
  if (before.kind === 'markdown' && after.kind === 'markdown') {
    return textEdit(before.text, after.text)
  }
  if (before.kind === 'tree' && after.kind === 'tree') return blocksEdit(before.tree, after.tree)
  return null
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
  /** The last snapshot sent, which the core keeps to apply the next one's edit to. */
  private base_: { seq: number; view: ViewMode; content: SurfaceContent } | null = null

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

  /**
   * The number of the snapshot the core keeps when it holds `content` in `view` (sent last, in
   * that view, with that content), else null: a view switch converts it there by its number.
   */
  keptAs(view: ViewMode, content: SurfaceContent): number | null {
    const base = this.base_
    return base && base.view === view && sameSignature(base.content, content) ? base.seq : null
  }

  /** Content the core put into the editor: what it holds is the core's already. */
  loaded(): void {
    this.journalledSeq_ = Math.max(this.journalledSeq_, this.seq_)
    this.sentSeq_ = Math.max(this.sentSeq_, this.seq_)
  }

  /**
   * Goes on from another pusher's count of the same instance, which sent and flushed everything
   * up to `seq` before it went away.
   */
  resume(seq: number): void {
    this.seq_ = this.sentSeq_ = this.journalledSeq_ = seq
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
    const { read, onSnapshot } = this.options
    const seq = this.seq_
    const { view, content } = read()
    this.sentSeq_ = seq
    onSnapshot?.(content)
    const base = this.base_
    const edit = base && base.view === view ? snapshotEdit(base.content, content) : null
    this.base_ = { seq, view, content }
    if (!base || !edit) return this.send_(seq, save, snapshotFields(view, content))
    const fields = { view, tree: null, markdown: null, baseSeq: base.seq, edit }
    // A refused edit (the core kept another base) goes again whole, at once.
    return this.send_(seq, save, fields, () => {
      if (this.base_?.seq !== seq) return null
      return this.send_(seq, save, snapshotFields(view, content))
    })
  }

  private send_(
    seq: number,
    save: SaveRequest,
    fields: Record<string, unknown>,
    refused?: () => Promise<unknown> | null,
  ): Promise<unknown> {
    const { documentId, instance, send } = this.options
    const args = { documentId, instance, seq, ...fields, save }
    return send('editor.snapshot', args).then(
      (answer) => {
        const journalled = (answer as { seq?: unknown } | null)?.seq
        if (typeof journalled === 'number' && journalled > this.journalledSeq_) {
          this.journalledSeq_ = journalled
          this.options.onJournalled?.(journalled)
        }
        return answer
      },
      // The core logs a snapshot it could not keep; the next flush sends the text again, whole.
      () => {
        const again = refused?.()
        if (again) return again
        if (this.base_?.seq === seq) this.base_ = null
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
