// The session's state as the editor's parts read it. The session reports the text after every
// snapshot and the journalled count after every answer of the core's, several times a second
// while the author types: held in React state of the whole editor, each report rendered the
// title, the toolbar, the status line and the dialogs again. Here each part subscribes to the
// fields it shows and renders only when one of them changed.
import { useSyncExternalStore } from 'react'
import type { SessionState } from './session'

export class SessionStateStore {
  private readonly listeners_ = new Set<() => void>()

  constructor(private state_: SessionState) {}

  get = (): SessionState => this.state_

  set = (state: SessionState): void => {
    this.state_ = state
    for (const listener of [...this.listeners_]) listener()
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners_.add(listener)
    return () => this.listeners_.delete(listener)
  }
}

/** One field of the session's state; the component renders again only when it changes. */
export function useSessionField<K extends keyof SessionState>(
  store: SessionStateStore,
  key: K,
): SessionState[K] {
  return useSyncExternalStore(store.subscribe, () => store.get()[key])
}
