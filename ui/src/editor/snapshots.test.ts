import { describe, expect, it } from 'vitest'
import { fakeClock } from './fake_clock'
import {
  blocksEdit,
  decideLoad,
  kSnapshotIntervalMs,
  SnapshotPusher,
  textEdit,
  type SnapshotEdit,
} from './snapshots'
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

/** The texts the core holds after each snapshot: the whole text, or the edit of the one before. */
function replayed(sent: [string, Record<string, unknown>][]): string[] {
  const texts: string[] = []
  for (const [name, args] of sent) {
    if (name !== 'editor.snapshot') continue
    const edit = args.edit as (SnapshotEdit & { text: string }) | undefined
    if (!edit) {
      texts.push(args.markdown as string)
      continue
    }
    const before = texts.at(-1)!
    texts.push(before.slice(0, edit.from) + edit.text + before.slice(edit.to))
  }
  return texts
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
    // Trailing, not restarted by each key: three in one second of steady typing.
    expect(replayed(sent)).toEqual(['t250', 't550', 't850'])
    advance(kSnapshotIntervalMs)
    const snapshots = sent.filter(([name]) => name === 'editor.snapshot').map(([, args]) => args)
    // The first goes whole; each later one is the edit of the one before.
    expect(snapshots[0]).toEqual({
      documentId: 'd1',
      instance: 4,
      seq: 6,
      view: 'hybrid',
      tree: null,
      markdown: 't250',
      save: 'none',
    })
    expect(snapshots.at(-1)).toEqual({
      documentId: 'd1',
      instance: 4,
      seq: 20,
      view: 'hybrid',
      tree: null,
      markdown: null,
      baseSeq: 18,
      edit: { from: 1, to: 2, text: '9' }, // t850 to t950
      save: 'none',
    })
  })

  it('sends the whole text again at once when the core refuses an edit', async () => {
    let refuse = false
    const { pusher, type, sent } = harness('markup', (args) => {
      if (refuse && args.edit) throw new Error('the base is not the snapshot kept')
      return { seq: args.seq }
    })
    type('one')
    await pusher.flush()
    refuse = true
    type('one two')
    await pusher.flush()
    expect(pusher.dirty).toBe(false)
    const snapshots = sent.filter(([name]) => name === 'editor.snapshot').map(([, args]) => args)
    expect(snapshots.map((args) => [args.seq, args.markdown, args.edit])).toEqual([
      [1, 'one', undefined],
      [2, null, { from: 3, to: 3, text: ' two' }],
      [2, 'one two', undefined],
    ])
    // The next builds on the whole text the core took.
    refuse = false
    type('one two!')
    await pusher.flush()
    expect(sent.at(-1)?.[1]).toMatchObject({ baseSeq: 2, edit: { from: 7, to: 7, text: '!' } })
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

  it('a view switch sends the new view whole', async () => {
    let view: ViewMode = 'hybrid'
    const sent: Record<string, unknown>[] = []
    const { timers, frames } = fakeClock()
    const pusher = new SnapshotPusher({
      documentId: 'd1',
      instance: 1,
      send: async (name, args) => (name === 'editor.snapshot' ? (sent.push(args), args) : null),
      read: () => ({ view, content: { kind: 'markdown', text: 'same' } }),
      timers,
      frames,
    })
    pusher.changed()
    await pusher.flush()
    view = 'markup'
    pusher.changed()
    await pusher.flush()
    expect(sent.map((args) => [args.view, args.markdown])).toEqual([
      ['hybrid', 'same'],
      ['markup', 'same'],
    ])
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

describe('the edit of a snapshot', () => {
  it.each([
    ['typed at the end', 'abc', 'abcd', { from: 3, to: 3, text: 'd' }],
    ['deleted in the middle', 'abcd', 'abd', { from: 2, to: 3, text: '' }],
    ['a repeated letter typed', 'aa', 'aaa', { from: 2, to: 2, text: 'a' }],
    ['no change', 'abc', 'abc', { from: 3, to: 3, text: '' }],
    // One of two pictographs sharing their first UTF-16 unit: the pair goes whole.
    [
      'a pair changed by its second unit',
      'x\u{1F600}y',
      'x\u{1F601}y',
      { from: 1, to: 3, text: '\u{1F601}' },
    ],
    [
      'a pair changed by its first unit',
      '\u{1F600}',
      '\u{10600}',
      { from: 0, to: 2, text: '\u{10600}' },
    ],
  ])('%s', (_label, before, after, edit) => {
    expect(textEdit(before, after)).toEqual(edit)
    const applied = before.slice(0, edit.from) + edit.text + before.slice(edit.to)
    expect(applied).toBe(after)
  })

  it('sends only the top-level blocks that are not the same objects', () => {
    const [one, two, three] = [{ type: 'paragraph' }, { type: 'heading' }, { type: 'paragraph' }]
    const changed = { type: 'heading', attrs: { level: 2 } }
    const tree = (...content: unknown[]) => ({ type: 'doc' as const, content })
    expect(blocksEdit(tree(one, two, three), tree(one, changed, three))).toEqual({
      from: 1,
      to: 2,
      blocks: [changed],
    })
    expect(blocksEdit(tree(one, two, three), tree(one, three))).toEqual({
      from: 1,
      to: 2,
      blocks: [],
    })
    expect(blocksEdit(tree(one), tree(one, two))).toEqual({ from: 1, to: 1, blocks: [two] })
    // A tree that differs outside its blocks goes whole.
    expect(blocksEdit(tree(one), { ...tree(one), attrs: {} })).toBeNull()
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
