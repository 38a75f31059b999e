// The editor's own undo history (the engines' histories are off): a list of at most 60
// snapshots of the content, recorded 500 ms after the last change. A snapshot is the formatted
// tree or the Markdown text, in the form of the view it was taken in; restoring it in another
// view is the shell's conversion.
import type { SurfaceContent, TreeJson } from './surface'

export const kHistoryLimit = 60
export const kRecordDelayMs = 500

/** Timers, injected so the tests run on a fake clock. */
export interface Timers {
  setTimeout(run: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

export const windowTimers: Timers = {
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
}

/** Two snapshots with the same signature are the same content. */
export function signatureOf(content: SurfaceContent): string {
  return content.kind === 'tree'
    ? `formatted:${JSON.stringify(content.tree)}`
    : `markdown:${content.text}`
}

/**
 * Whether two snapshots have the same signature, without serialising whole trees: trees read
 * from the formatted view share the objects of the blocks a change did not touch, so only the
 * blocks that are not the same object are compared as JSON.
 */
export function sameSignature(a: SurfaceContent, b: SurfaceContent): boolean {
  if (a.kind === 'markdown' || b.kind === 'markdown') {
    return a.kind === b.kind && (a as { text: string }).text === (b as { text: string }).text
  }
  if (a.tree === b.tree) return true
  const outer = (tree: TreeJson) => JSON.stringify({ ...tree, content: undefined })
  const [blocksA, blocksB] = [a.tree.content ?? [], b.tree.content ?? []]
  return (
    Array.isArray(a.tree.content) === Array.isArray(b.tree.content) &&
    blocksA.length === blocksB.length &&
    outer(a.tree) === outer(b.tree) &&
    blocksA.every(
      (block, i) => block === blocksB[i] || JSON.stringify(block) === JSON.stringify(blocksB[i]),
    )
  )
}

interface Entry {
  content: SurfaceContent
}

const entryOf = (content: SurfaceContent): Entry => ({ content })

export class UndoHistory {
  private entries_: Entry[]
  private index_ = 0
  private pending_: unknown = null
  private read_: (() => SurfaceContent) | null = null

  constructor(
    initial: SurfaceContent,
    private readonly timers: Timers = windowTimers,
    /** Called when what undo and redo can do may have changed. */
    private readonly onUpdate: () => void = () => {},
  ) {
    this.entries_ = [entryOf(initial)]
  }

  /** A pending change counts: undoing records it first and goes back to what was before. */
  get canUndo(): boolean {
    return this.index_ > 0 || this.pending_ !== null
  }

  get canRedo(): boolean {
    return this.index_ < this.entries_.length - 1 && this.pending_ === null
  }

  /** A change: the content `read` answers is recorded 500 ms after the last one. */
  changed(read: () => SurfaceContent): void {
    this.cancel_()
    this.read_ = read
    this.pending_ = this.timers.setTimeout(() => this.flush(), kRecordDelayMs)
    this.onUpdate()
  }

  /** Records the pending change now (before an undo, say). */
  flush(): void {
    const read = this.read_
    this.cancel_()
    if (read) this.record(read())
    this.onUpdate()
  }

  /**
   * Makes `content` the current snapshot: nothing when it equals the current one; otherwise the
   * redo branch goes and the oldest snapshot beyond the limit too.
   */
  record(content: SurfaceContent): void {
    const entry = entryOf(content)
    if (sameSignature(entry.content, this.entries_[this.index_].content)) return
    this.entries_ = this.entries_.slice(0, this.index_ + 1)
    this.entries_.push(entry)
    if (this.entries_.length > kHistoryLimit) this.entries_.shift()
    this.index_ = this.entries_.length - 1
    this.onUpdate()
  }

  /** The snapshot to restore, or null when there is none before. */
  undo(): SurfaceContent | null {
    this.flush()
    if (this.index_ === 0) return null
    this.index_ -= 1
    this.onUpdate()
    return this.entries_[this.index_].content
  }

  redo(): SurfaceContent | null {
    this.flush()
    if (this.index_ >= this.entries_.length - 1) return null
    this.index_ += 1
    this.onUpdate()
    return this.entries_[this.index_].content
  }

  /** Starts over from `content` (another document was opened). */
  reset(content: SurfaceContent): void {
    this.cancel_()
    this.entries_ = [entryOf(content)]
    this.index_ = 0
    this.onUpdate()
  }

  dispose(): void {
    this.cancel_()
  }

  private cancel_(): void {
    if (this.pending_ !== null) this.timers.clearTimeout(this.pending_)
    this.pending_ = null
    this.read_ = null
  }
}
