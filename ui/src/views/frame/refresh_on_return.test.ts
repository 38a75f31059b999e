import { describe, expect, it, vi } from 'vitest'
import { installRefreshOnReturn } from './desktop_behaviour'

describe('refresh on return', () => {
  it('refreshes on focus or on becoming visible, at most every 5,000 ms', () => {
    let t = 0
    const refresh = vi.fn()
    let visibility: DocumentVisibilityState = 'visible'
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    const remove = installRefreshOnReturn(window, document, refresh, () => t)
    const steps: [number, 'focus' | 'visible' | 'hidden', number][] = [
      [0, 'focus', 1],
      [4999, 'focus', 1],
      [5000, 'visible', 2],
      [9000, 'hidden', 2],
      [20000, 'hidden', 2],
      [20001, 'focus', 3],
    ]
    for (const [at, event, expected] of steps) {
      t = at
      if (event === 'focus') {
        window.dispatchEvent(new Event('focus'))
      } else {
        visibility = event
        document.dispatchEvent(new Event('visibilitychange'))
      }
      expect(refresh, `${event} at ${at} ms`).toHaveBeenCalledTimes(expected)
    }
    remove()
    t = 40000
    window.dispatchEvent(new Event('focus'))
    expect(refresh).toHaveBeenCalledTimes(3)
  })
})
