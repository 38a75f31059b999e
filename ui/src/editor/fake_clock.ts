// A fake clock and animation frames for the editor's tests: `advance(ms)` runs the timers that
// fell due (in time order, including ones they set), `frame()` the requested frames.
import type { Timers } from './history'
import type { Frames } from './snapshots'

export function fakeClock() {
  let now = 0
  let next = 1
  const due = new Map<number, { at: number; run: () => void }>()
  const frameQueue = new Map<number, () => void>()
  const timers: Timers = {
    setTimeout: (run, ms) => {
      due.set(next, { at: now + ms, run })
      return next++
    },
    clearTimeout: (handle) => void due.delete(handle as number),
  }
  const frames: Frames = {
    request: (run) => {
      frameQueue.set(next, run)
      return next++
    },
    cancel: (handle) => void frameQueue.delete(handle as number),
  }
  const advance = (ms: number) => {
    const until = now + ms
    for (;;) {
      const first = [...due].sort((a, b) => a[1].at - b[1].at)[0]
      if (!first || first[1].at > until) break
      due.delete(first[0])
      now = first[1].at
      first[1].run()
    }
    now = until
  }
  const frame = () => {
    const runs = [...frameQueue.values()]
    frameQueue.clear()
    runs.forEach((run) => run())
  }
  return { timers, frames, advance, frame, pendingTimers: () => due.size }
}
