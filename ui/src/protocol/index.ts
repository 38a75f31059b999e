// The UI protocol for React views: `startProtocol()` once at start-up, `useStore(name)` (./stores)
// to read a store the core publishes, `sendIntent(name, args)` to ask the core for a change.

import { useCallback, useSyncExternalStore } from 'react'
import { isInsideShell, kNotInShell, shellInternals } from '../bridge/shell'
import { StoreMirror } from './mirror'
import { Protocol } from './protocol'

export { StoreMirror } from './mirror'
export { Protocol } from './protocol'
export type { Invoke, ProtocolOptions } from './protocol'
export { share } from './structure'
export { kStalePageGeneration } from './wire'
export type { EventMessage, Json, PatchMessage, PatchOp, Snapshot, StreamMessage } from './wire'

// One mirror for the page's life, so components that subscribed before start-up see the stores
// as soon as they arrive.
const mirror = new StoreMirror()
let running: Protocol | null = null

/**
 * Attaches the page to the core: takes the stream from `__SHELL_INTERNALS__.onUi`, asks for the
 * first snapshot and keeps the stores current from then on. Does nothing outside the shell.
 * Answers a function that stops it.
 */
export function startProtocol(): () => void {
  const internals = shellInternals()
  if (!isInsideShell() || !internals) return () => {}
  running?.stop()
  const protocol = new Protocol({
    invoke: (cmd, args) => internals.invoke(cmd, args),
    mirror,
    target: window,
  })
  running = protocol
  internals.onUi = (message) => protocol.receive(message)
  protocol.start()
  return () => {
    protocol.stop()
    if (running !== protocol) return
    running = null
    internals.onUi = null
    mirror.clear()
  }
}

/**
 * The current value of the store `name`; undefined until the core has sent it. Views use the
 * typed `useStore` of ./stores, keyed by store name.
 */
export function useStoreValue<T = unknown>(name: string): T | undefined {
  const subscribe = useCallback((onChange: () => void) => mirror.subscribe(name, onChange), [name])
  return useSyncExternalStore(subscribe, () => mirror.get(name) as T | undefined)
}

/** The store's current value outside React. */
export function readStore<T = unknown>(name: string): T | undefined {
  return mirror.get(name) as T | undefined
}

/**
 * Sends the intent `name` (a command with a dot, such as `app.ping`) with `args` plus the page
 * generation. Resolves with its result once the stores reflect it; rejects with the core's
 * error, or "Not running inside the shell" when the protocol is not running.
 */
export function sendIntent(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!running) return Promise.reject(kNotInShell)
  return running.sendIntent(name, args)
}
