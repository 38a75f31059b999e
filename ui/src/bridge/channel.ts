import { kNotInShell, shellInternals } from './shell'

/** What the shell sends to a channel: numbered messages, then one end marker. */
type ChannelFrame = { index: number; message: unknown } | { index: number; end: unknown }

/**
 * A page-side endpoint for commands that report progress. Passed as a command argument it
 * serialises to "__CHANNEL__:<id>"; the shell then sends `{index, message}` frames numbered
 * from 0 and finally `{index, end}`. Messages reach `onmessage` strictly in index order (an
 * early arrival waits for its predecessors); once every message before the end index has been
 * delivered the channel unregisters itself.
 */
export class Channel<T = unknown> {
  readonly id: number
  onmessage: (message: T) => void
  private nextIndex_ = 0
  private endIndex_: number | null = null
  private readonly held_ = new Map<number, T>()
  private closed_ = false

  constructor(onmessage: (message: T) => void = () => {}) {
    const internals = shellInternals()
    if (!internals) throw new Error(kNotInShell)
    this.onmessage = onmessage
    this.id = internals.transformCallback((payload) => this.receive_(payload), false)
  }

  /** True once the end has been reached and the callback is gone. */
  get closed(): boolean {
    return this.closed_
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`
  }

  private receive_(payload: unknown): void {
    if (this.closed_ || !isFrame(payload)) return
    const { index } = payload
    if ('end' in payload) {
      this.endIndex_ = index
    } else if (index >= this.nextIndex_ && !this.held_.has(index)) {
      this.held_.set(index, payload.message as T)
    }
    this.flush_()
  }

  private flush_(): void {
    while (this.held_.has(this.nextIndex_)) {
      const message = this.held_.get(this.nextIndex_) as T
      this.held_.delete(this.nextIndex_)
      this.nextIndex_ += 1
      this.onmessage(message)
    }
    if (this.endIndex_ !== null && this.nextIndex_ >= this.endIndex_) {
      this.closed_ = true
      this.held_.clear()
      shellInternals()?.unregisterCallback(this.id)
    }
  }
}

function isFrame(payload: unknown): payload is ChannelFrame {
  if (typeof payload !== 'object' || payload === null) return false
  const { index } = payload as { index?: unknown }
  return (
    typeof index === 'number' &&
    Number.isInteger(index) &&
    index >= 0 &&
    ('message' in payload || 'end' in payload)
  )
}
