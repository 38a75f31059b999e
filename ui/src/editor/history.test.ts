import { describe, expect, it, vi } from 'vitest'
import { fakeClock } from './fake_clock'
import { kHistoryLimit, kRecordDelayMs, sameSignature, signatureOf, UndoHistory } from './history'
import type { SurfaceContent } from './surface'

const md = (text: string): SurfaceContent => ({ kind: 'markdown', text })
const tree = (text: string): SurfaceContent => ({
  kind: 'tree',
  tree: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] },
})

/** A history over markdown text that `type(text)` changes the way a surface would. */
function typing(initial = '') {
  const clock = fakeClock()
  const onUpdate = vi.fn()
  const history = new UndoHistory(md(initial), clock.timers, onUpdate)
  let current = initial
  const type = (text: string) => {
    current = text
    history.changed(() => md(current))
  }
  return { ...clock, pending: clock.pendingTimers, history, type, onUpdate }
}

describe('signatures', () => {
  it('are the form and the content', () => {
    expect(signatureOf(md('a'))).toBe('markdown:a')
    expect(signatureOf({ kind: 'tree', tree: { type: 'doc', content: [] } })).toBe(
      'formatted:{"type":"doc","content":[]}',
    )
  })
})

describe('comparing signatures', () => {
  const block = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] })
  const [one, two] = [block('one'), block('two')]
  const t = (...content: unknown[]): SurfaceContent => ({
    kind: 'tree',
    tree: { type: 'doc', content },
  })
  it.each([
    ['the same text', md('a'), md('a'), true],
    ['another text', md('a'), md('b'), false],
    ['text and a tree', md(''), t(), false],
    ['blocks shared', t(one, two), t(one, two), true],
    ['equal blocks, other objects', t(one, two), t(block('one'), block('two')), true],
    ['one block changed', t(one, two), t(one, block('two!')), false],
    ['a block more', t(one), t(one, two), false],
    [
      'the doc outside its blocks',
      t(one),
      { kind: 'tree', tree: { type: 'doc', attrs: {}, content: [one] } },
      false,
    ],
  ] as [string, SurfaceContent, SurfaceContent, boolean][])('%s', (_label, a, b, same) => {
    expect(sameSignature(a, b)).toBe(same)
    expect(signatureOf(a) === signatureOf(b)).toBe(same)
  })
})

describe('the undo history', () => {
  it('records 500 ms after the last change, not before', () => {
    const { history, type, advance } = typing('a')
    type('ab')
    advance(kRecordDelayMs - 1)
    type('abc')
    advance(kRecordDelayMs - 1)
    expect(history.canRedo).toBe(false)
    advance(1)
    // One snapshot for both changes: undo goes straight back to the start.
    expect(history.undo()).toEqual(md('a'))
    expect(history.undo()).toBeNull()
    expect(history.redo()).toEqual(md('abc'))
  })

  it('an undo takes the change not yet recorded first', () => {
    const { history, type, pending } = typing('a')
    type('ab')
    expect(history.canUndo).toBe(true)
    expect(history.undo()).toEqual(md('a'))
    expect(pending()).toBe(0)
    expect(history.redo()).toEqual(md('ab'))
  })

  it('a snapshot equal to the current one records nothing', () => {
    const { history, type, advance } = typing('a')
    type('ab')
    type('a')
    advance(kRecordDelayMs)
    expect(history.canUndo).toBe(false)
    history.record(md('a'))
    expect(history.undo()).toBeNull()
  })

  it('recording after an undo drops the redo branch', () => {
    const { history, type, advance } = typing('a')
    for (const text of ['ab', 'abc']) {
      type(text)
      advance(kRecordDelayMs)
    }
    expect(history.undo()).toEqual(md('ab'))
    expect(history.canRedo).toBe(true)
    type('abX')
    expect(history.canRedo).toBe(false)
    advance(kRecordDelayMs)
    expect(history.redo()).toBeNull()
    expect(history.undo()).toEqual(md('ab'))
    expect(history.undo()).toEqual(md('a'))
  })

  it(`keeps at most ${kHistoryLimit} snapshots, dropping the oldest`, () => {
    const { history } = typing('0')
    for (let n = 1; n <= kHistoryLimit + 5; n++) history.record(md(String(n)))
    const restored: string[] = []
    for (let content = history.undo(); content; content = history.undo()) {
      restored.push(content.kind === 'markdown' ? content.text : '')
    }
    expect(restored).toHaveLength(kHistoryLimit - 1)
    expect(restored.at(-1)).toBe('6')
  })

  it('keeps the form a snapshot was taken in', () => {
    const { history } = typing('a')
    history.record(tree('a'))
    history.record(md('b'))
    expect(history.undo()).toEqual(tree('a'))
    expect(history.undo()).toEqual(md('a'))
  })

  it('starts over on another document, forgetting its pending change', () => {
    const { history, type, advance, pending } = typing('a')
    type('ab')
    advance(kRecordDelayMs)
    type('abc')
    history.reset(md('other'))
    expect(pending()).toBe(0)
    expect(history.canUndo).toBe(false)
    expect(history.canRedo).toBe(false)
    expect(history.undo()).toBeNull()
  })

  it('tells its owner whenever undo and redo may have changed', () => {
    const { history, type, advance, onUpdate } = typing('a')
    type('ab')
    expect(onUpdate).toHaveBeenCalled()
    onUpdate.mockClear()
    advance(kRecordDelayMs)
    expect(onUpdate).toHaveBeenCalled()
    onUpdate.mockClear()
    history.undo()
    expect(onUpdate).toHaveBeenCalled()
  })
})
