// The UI protocol's messages as the page sees them. The native side's header
// client/ui/wire.hpp holds the full table; both sides replay the same transcripts
// (client/ui/testdata/transcripts).

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json }

export type PatchOp =
  | { op: 'set'; key: string; value: Json }
  | { op: 'delete'; key: string }
  | { op: 'replace'; value: Json }

/** Changes one store; `ack` marks a coalesced store that waits for `ui.ack`. */
export interface PatchMessage {
  kind: 'patch'
  gen: number
  seq: number
  store: string
  ops: PatchOp[]
  ack?: boolean
}

/** A window event, dispatched after every message numbered before it. */
export interface EventMessage {
  kind: 'event'
  gen: number
  seq: number
  event: string
  detail: Json
}

export type StreamMessage = PatchMessage | EventMessage

/** The answer of `ui.attach` and `ui.resync`; a resync also hands back the events it missed. */
export interface Snapshot {
  gen: number
  seq: number
  stores: Record<string, Json>
  events?: EventMessage[]
}

/** The answer of an intent: resolve it once `seq` has been applied. */
export interface IntentAnswer {
  seq: number
  result: Json
}

export const kAttachCommand = 'ui.attach'
export const kResyncCommand = 'ui.resync'
export const kAckCommand = 'ui.ack'

/** The error of every command that belongs to a page generation that is gone. */
export const kStalePageGeneration = 'stale page generation'

const isCounter = (value: unknown): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

function isPatchOp(value: unknown): value is PatchOp {
  if (!isObject(value)) return false
  if (value.op === 'set') return typeof value.key === 'string' && 'value' in value
  if (value.op === 'delete') return typeof value.key === 'string'
  return value.op === 'replace' && 'value' in value
}

/** Whether `value` is a well-formed stream message; anything else is ignored. */
export function isStreamMessage(value: unknown): value is StreamMessage {
  if (!isObject(value) || !isCounter(value.gen) || !isCounter(value.seq)) return false
  if (value.kind === 'patch') {
    return typeof value.store === 'string' && Array.isArray(value.ops) && value.ops.every(isPatchOp)
  }
  return value.kind === 'event' && typeof value.event === 'string'
}

export function isSnapshot(value: unknown): value is Snapshot {
  return (
    isObject(value) &&
    isCounter(value.gen) &&
    isCounter(value.seq) &&
    isObject(value.stores) &&
    (value.events === undefined ||
      (Array.isArray(value.events) && value.events.every(isStreamMessage)))
  )
}

export function isIntentAnswer(value: unknown): value is IntentAnswer {
  return isObject(value) && isCounter(value.seq) && 'result' in value
}
