// The page's side of the UI protocol: attaches to the core's page generation, applies its
// numbered stream to the store mirror strictly in order, asks for a fresh snapshot on a gap,
// acknowledges coalesced stores, dispatches window events, and resolves intents only once the
// stream has caught up with them.

import { errorText } from '../bridge/shell'
import type { StoreMirror } from './mirror'
import {
  isIntentAnswer,
  isSnapshot,
  isStreamMessage,
  kAckCommand,
  kAttachCommand,
  kResyncCommand,
  kStalePageGeneration,
} from './wire'
import type { EventMessage, Json, Snapshot, StreamMessage } from './wire'

/** Sends one bridge command; resolves with its JSON answer, rejects with its error. */
export type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>

export interface ProtocolOptions {
  invoke: Invoke
  mirror: StoreMirror
  /** Where window events are dispatched. */
  target: EventTarget
}

interface WaitingIntent {
  gen: number
  seq: number
  result: Json
  resolve: (value: unknown) => void
  reject: (error: unknown) => void
}

interface LiveWaiter {
  resolve: (gen: number) => void
  reject: (error: unknown) => void
}

export class Protocol {
  private readonly invoke_: Invoke
  private readonly mirror_: StoreMirror
  private readonly target_: EventTarget
  private gen_: number | null = null
  private seq_ = 0
  // An attach or resync is in flight: stream messages wait in `buffer_` until its snapshot.
  private syncing_ = false
  private buffer_: StreamMessage[] = []
  private waiting_: WaitingIntent[] = []
  private liveWaiters_: LiveWaiter[] = []
  private stopped_ = false

  constructor(options: ProtocolOptions) {
    this.invoke_ = options.invoke
    this.mirror_ = options.mirror
    this.target_ = options.target
  }

  /** The generation the page is attached to, or null. */
  get generation(): number | null {
    return this.gen_
  }

  /** The number of the last stream message applied. */
  get appliedSeq(): number {
    return this.seq_
  }

  start(): void {
    this.attach_()
  }

  /** The page's script is going away: nothing more is applied, sent or resolved. */
  stop(): void {
    this.stopped_ = true
    this.rejectWaiting_(kStalePageGeneration)
    this.liveWaiters_.forEach((w) => w.reject(kStalePageGeneration))
    this.liveWaiters_ = []
  }

  /** Takes one message of the stream (what the shell hands to `onUi`). */
  receive(message: unknown): void {
    if (this.stopped_ || !isStreamMessage(message)) return
    if (this.syncing_) {
      this.buffer_.push(message)
      return
    }
    if (this.gen_ === null || message.gen > this.gen_) {
      // A generation the page has not attached to: its snapshot will reflect this message.
      this.buffer_.push(message)
      this.attach_()
      return
    }
    if (message.gen < this.gen_ || message.seq <= this.seq_) return // stale or already reflected
    if (message.seq !== this.seq_ + 1) {
      this.buffer_.push(message)
      this.resync_()
      return
    }
    this.apply_(message)
  }

  /**
   * Sends the intent `name` with `args` and the page generation; resolves with its result once
   * the stream message that reflects it has been applied. Rejects with the command's error, or
   * "stale page generation" when the generation ends first.
   */
  async sendIntent(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const gen = await this.whenLive_()
    let answer: unknown
    try {
      answer = await this.invoke_(name, { ...args, gen })
    } catch (error) {
      const text = errorText(error)
      if (text === kStalePageGeneration && gen === this.gen_ && !this.syncing_ && !this.stopped_) {
        this.attach_() // the core has moved on to a newer generation
      }
      throw text
    }
    if (this.stopped_ || gen !== this.gen_) throw kStalePageGeneration
    if (!isIntentAnswer(answer)) throw `${name}: malformed answer`
    if (answer.seq <= this.seq_) return answer.result
    return new Promise((resolve, reject) => {
      this.waiting_.push({ gen, seq: answer.seq, result: answer.result, resolve, reject })
    })
  }

  private whenLive_(): Promise<number> {
    if (this.stopped_) return Promise.reject(kStalePageGeneration)
    if (!this.syncing_ && this.gen_ !== null) return Promise.resolve(this.gen_)
    if (!this.syncing_) return Promise.reject(kStalePageGeneration) // detached: attach failed
    return new Promise((resolve, reject) => this.liveWaiters_.push({ resolve, reject }))
  }

  private attach_(): void {
    if (this.syncing_ || this.stopped_) return
    this.syncing_ = true
    this.invoke_(kAttachCommand, {}).then(
      (answer) => this.takeSnapshot_(answer),
      () => this.detach_(),
    )
  }

  private resync_(): void {
    if (this.syncing_ || this.stopped_ || this.gen_ === null) return
    this.syncing_ = true
    const gen = this.gen_
    this.invoke_(kResyncCommand, { gen, seq: this.seq_ }).then(
      (answer) => this.takeSnapshot_(answer),
      () => {
        if (this.stopped_) return
        this.syncing_ = false
        this.attach_() // most likely a newer generation; attach tells
      },
    )
  }

  private detach_(): void {
    if (this.stopped_) return
    this.syncing_ = false
    this.gen_ = null
    this.seq_ = 0
    this.buffer_ = []
    this.rejectWaiting_(kStalePageGeneration)
    this.liveWaiters_.forEach((w) => w.reject(kStalePageGeneration))
    this.liveWaiters_ = []
  }

  private takeSnapshot_(answer: unknown): void {
    if (this.stopped_) return
    if (!isSnapshot(answer)) {
      this.detach_()
      return
    }
    const snapshot: Snapshot = answer
    const before = this.gen_ === snapshot.gen ? this.seq_ : 0
    if (this.gen_ !== snapshot.gen) this.rejectWaiting_(kStalePageGeneration)
    this.gen_ = snapshot.gen
    this.seq_ = snapshot.seq
    this.syncing_ = false
    this.mirror_.applySnapshot(snapshot.stores)
    // Events the page missed: the snapshot already holds the state that followed them.
    const missed = (snapshot.events ?? [])
      .filter((e) => e.gen === snapshot.gen && e.seq > before && e.seq <= snapshot.seq)
      .sort((a, b) => a.seq - b.seq)
    missed.forEach((e) => this.dispatch_(e))
    this.settle_()
    const live = this.liveWaiters_
    this.liveWaiters_ = []
    live.forEach((w) => w.resolve(snapshot.gen))
    const buffered = this.buffer_
    this.buffer_ = []
    buffered.forEach((m) => this.receive(m))
  }

  private apply_(message: StreamMessage): void {
    this.seq_ = message.seq
    if (message.kind === 'patch') {
      this.mirror_.applyPatch(message.store, message.ops)
      if (message.ack) {
        // A failed ack is harmless: a stale generation or a resync clears the core's wait.
        this.invoke_(kAckCommand, { gen: message.gen, seq: message.seq }).catch(() => {})
      }
    } else {
      this.dispatch_(message)
    }
    this.settle_()
  }

  private dispatch_(message: EventMessage): void {
    this.target_.dispatchEvent(new CustomEvent(message.event, { detail: message.detail }))
  }

  private settle_(): void {
    if (this.waiting_.length === 0) return
    const ready = this.waiting_.filter((w) => w.gen === this.gen_ && w.seq <= this.seq_)
    if (ready.length === 0) return
    this.waiting_ = this.waiting_.filter((w) => !ready.includes(w))
    ready.forEach((w) => w.resolve(w.result))
  }

  private rejectWaiting_(error: string): void {
    const waiting = this.waiting_
    this.waiting_ = []
    waiting.forEach((w) => w.reject(error))
  }
}
