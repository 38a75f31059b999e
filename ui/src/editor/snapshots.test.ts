import { describe, expect, it } from 'vitest'
import { fakeClock } from './fake_clock'
import { decideLoad, kSnapshotIntervalMs, SnapshotPusher } from './snapshots'
import type { SurfaceContent, ViewMode } from './surface'

/** A fake clock and animation frames: `advance(ms)` runs due timers, `frame()` the frame. */
function harness(
  view: ViewMode = 'hybrid',
  answer: (args: Record<string, unknown>) => unknown = (args) => ({ seq: args.seq }),
) {
  const { timers, frames, advance, frame } = fakeClock()
  const sent: [string, Record<string, unknown>][] = []
  let text = ''
  const content = (): SurfaceContent =>
    view === 'formatted'
      ? { kind: 'tree', tree: { type: 'doc', content: [{ type: 'paragraph', text }] } }
      : { kind: 'markdown', text }
  const pusher = new SnapshotPusher({
    documentId: 'd1',
    instance: 4,
    send: async (name, args) => {
      sent.push([name, args])
      return name === 'editor.snapshot' ? answer(args) : null
    },
    read: () => ({ view, content: content() }),
    timers,
    frames,
  })
  return {
    pusher,
    sent,
    type: (value: string) => {
      text = value
      pusher.changed()
    },
    advance,
    frame,
    names: () => sent.map(([name]) => name),
    settle: () => new Promise((resolve) => setTimeout(resolve, 0)),
  }
}

describe('the snapshot pusher', () => {
  it('counts every change and tells the core once per animation frame', () => {
    const { pusher, type, frame, sent } = harness()
    type('a')
    type('ab')
    type('abc')
    expect(sent).toEqual([])
    frame()
    expect(pusher.seq).toBe(3)
    expect(sent).toEqual([['editor.changed', { documentId: 'd1', instance: 4, seq: 3 }]])
    type('abcd')
    frame()
    expect(sent.at(-1)).toEqual(['editor.changed', { documentId: 'd1', instance: 4, seq: 4 }])
  })

  it('sends the text at most every 300 ms while typing, the newest at the end', () => {
    const { type, advance, frame, sent } = harness()
    for (let ms = 0; ms < 1000; ms += 50) {
      type(`t${ms}`)
      frame()
      advance(50)
    }
    const snapshots = sent.filter(([name]) => name === 'editor.snapshot').map(([, args]) => args)
    // Trailing, not restarted by each key: three in one second of steady typing.
    expect(snapshots.map((args) => args.markdown)).toEqual(['t250', 't550', 't850'])
    advance(kSnapshotIntervalMs)
    const last = sent.filter(([name]) => name === 'editor.snapshot').at(-1)?.[1]
    expect(last).toEqual({
      documentId: 'd1',
      instance: 4,
      seq: 20,
      view: 'hybrid',
      tree: null,
      markdown: 't950',
      save: 'none',
    })
  })

  it('the formatted view sends its tree and no text', () => {
    const { type, advance, sent } = harness('formatted')
    type('x')
    advance(kSnapshotIntervalMs)
    expect(sent.at(-1)?.[1]).toMatchObject({
      view: 'formatted',
      tree: { type: 'doc', content: [{ type: 'paragraph', text: 'x' }] },
      markdown: null,
    })
  })

  it('a flush sends the pending notice and snapshot at once, and nothing is sent twice', () => {
    const { pusher, type, advance, frame, names, sent } = harness()
    type('a')
    pusher.flush()
    expect(names()).toEqual(['editor.changed', 'editor.snapshot'])
    frame()
    advance(kSnapshotIntervalMs)
    expect(pusher.flush()).toBeNull()
    expect(names()).toHaveLength(2)
    // A save asked for is sent even without a change.
    pusher.flush('open')
    expect(sent.at(-1)?.[1]).toMatchObject({ seq: 1, save: 'open' })
  })

  it('is dirty until the core answers that it journalled the newest change', async () => {
    const { pusher, type, settle } = harness()
    expect(pusher.dirty).toBe(false)
    type('a')
    expect(pusher.dirty).toBe(true)
    const answered = pusher.flush()
    expect(pusher.dirty).toBe(true)
    await answered
    expect(pusher.dirty).toBe(false)
    type('ab')
    await settle()
    expect(pusher.dirty).toBe(true)
  })

  it('sends again on the next flush when the core could not keep a snapshot', async () => {
    let fail = true
    const { pusher, type, names } = harness('markup', (args) => {
      if (fail) throw new Error('disk full')
      return { seq: args.seq }
    })
    type('a')
    await pusher.flush()
    expect(pusher.dirty).toBe(true)
    fail = false
    await pusher.flush()
    expect(names().filter((name) => name === 'editor.snapshot')).toHaveLength(2)
    expect(pusher.dirty).toBe(false)
  })

  it('sends nothing after it is disposed', () => {
    const { pusher, type, advance, frame, sent } = harness()
    type('a')
    pusher.dispose()
    frame()
    advance(kSnapshotIntervalMs)
    expect(sent).toEqual([])
  })

  it('content the core loaded is not dirty and needs no snapshot', () => {
    const { pusher, type, names } = harness()
    type('a')
    pusher.loaded()
    expect(pusher.dirty).toBe(false)
    expect(pusher.flush()).toBeNull()
    expect(names()).toEqual(['editor.changed'])
  })
})

describe('a load of the core', () => {
  it.each([
    ['the one that opens', { serial: 1, baseSeq: 0 }, { seq: 0, lastSerial: 0 }, 'apply'],
    ['based on the page seq', { serial: 5, baseSeq: 7 }, { seq: 7, lastSerial: 4 }, 'apply'],
    ['the page is ahead', { serial: 5, baseSeq: 6 }, { seq: 7, lastSerial: 4 }, 'refuse'],
    ['based on a later seq', { serial: 5, baseSeq: 8 }, { seq: 7, lastSerial: 4 }, 'refuse'],
    ['already handled', { serial: 4, baseSeq: 7 }, { seq: 7, lastSerial: 4 }, 'seen'],
  ] as const)('%s', (_label, load, page, decision) => {
    expect(decideLoad(load, page)).toBe(decision)
  })
})
