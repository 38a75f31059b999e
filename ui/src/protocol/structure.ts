// Structural sharing: a new value keeps the objects of the old one wherever they are equal, so
// React sees a new identity only along the path that changed.

import type { Json } from './wire'

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

/**
 * `next`, with every part deeply equal to the matching part of `previous` replaced by that part
 * of `previous`. Answers `previous` itself when the two are deeply equal.
 */
export function share<T extends Json>(previous: Json | undefined, next: T): T {
  if (previous === next) return next
  if (Array.isArray(previous) && Array.isArray(next)) {
    let same = previous.length === next.length
    const out = next.map((item, i) => {
      const shared = share(previous[i], item)
      if (shared !== previous[i]) same = false
      return shared
    })
    return (same ? previous : out) as T
  }
  if (isPlainObject(previous) && isPlainObject(next)) {
    const prevKeys = Object.keys(previous)
    const nextKeys = Object.keys(next)
    let same = prevKeys.length === nextKeys.length
    const out: Record<string, Json> = {}
    for (const key of nextKeys) {
      const before = Object.prototype.hasOwnProperty.call(previous, key)
        ? (previous[key] as Json)
        : undefined
      const shared = share(before, next[key] as Json)
      if (before === undefined || shared !== before) same = false
      out[key] = shared
    }
    return (same ? previous : out) as T
  }
  return next
}
