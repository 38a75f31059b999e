// The page's copy of the core's stores, read by React through useSyncExternalStore: a store's
// value keeps its identity until it changes, and a change makes new objects only along the
// path that changed.

import { share } from './structure'
import type { Json, PatchOp } from './wire'

type Listener = () => void

const isPlainObject = (value: unknown): value is Record<string, Json> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

export class StoreMirror {
  private readonly stores_ = new Map<string, Json>()
  private readonly listeners_ = new Map<string, Set<Listener>>()

  /** The store's current value, or undefined while the page has none. */
  get(name: string): Json | undefined {
    return this.stores_.get(name)
  }

  /** Every store's current value, by name. */
  all(): Record<string, Json> {
    return Object.fromEntries(this.stores_)
  }

  /** Calls `listener` after each change of the store `name`; answers the unsubscribe. */
  subscribe(name: string, listener: Listener): () => void {
    let set = this.listeners_.get(name)
    if (!set) {
      set = new Set()
      this.listeners_.set(name, set)
    }
    set.add(listener)
    return () => {
      set.delete(listener)
      if (set.size === 0 && this.listeners_.get(name) === set) this.listeners_.delete(name)
    }
  }

  /** Takes a full snapshot: stores it lacks are removed; equal parts keep their identity. */
  applySnapshot(stores: Record<string, Json>): void {
    const changed: string[] = []
    for (const name of [...this.stores_.keys()]) {
      if (!Object.prototype.hasOwnProperty.call(stores, name)) {
        this.stores_.delete(name)
        changed.push(name)
      }
    }
    for (const [name, value] of Object.entries(stores)) {
      const before = this.stores_.get(name)
      const next = share(before, value)
      if (next !== before || !this.stores_.has(name)) {
        this.stores_.set(name, next)
        changed.push(name)
      }
    }
    changed.forEach((name) => this.notify_(name))
  }

  /** Applies one patch's operations, in order, to the store `name`. */
  applyPatch(name: string, ops: PatchOp[]): void {
    const before = this.stores_.get(name)
    let next: Json | undefined = before
    let copied = false // `next` is already a fresh object this patch may change in place
    for (const op of ops) {
      if (op.op === 'replace') {
        next = op.value
        copied = false
        continue
      }
      if (!copied) {
        next = isPlainObject(next) ? { ...next } : {}
        copied = true
      }
      const record = next as Record<string, Json>
      if (op.op === 'set') {
        record[op.key] = op.value
      } else {
        delete record[op.key]
      }
    }
    if (next === undefined) return
    const shared = share(before, next)
    if (shared === before && this.stores_.has(name)) return
    this.stores_.set(name, shared)
    this.notify_(name)
  }

  /** Forgets every store (the page's script is going away). */
  clear(): void {
    const names = [...this.stores_.keys()]
    this.stores_.clear()
    names.forEach((name) => this.notify_(name))
  }

  private notify_(name: string): void {
    this.listeners_.get(name)?.forEach((listener) => listener())
  }
}
