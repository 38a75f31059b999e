import { act, cleanup, render } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import type { SessionState } from './session'
import { SessionStateStore, useSessionField } from './session_state'

afterEach(cleanup)

const kState: SessionState = {
  view: 'formatted',
  ready: true,
  canUndo: false,
  canRedo: false,
  text: 'The tide came in.',
  selection: '',
  journalledSeq: 0,
}

/** Renders a part that shows `key`; answers its renders so far and what it shows. */
function showField(store: SessionStateStore, key: keyof SessionState) {
  const renders: unknown[] = []
  function Part() {
    const value = useSessionField(store, key)
    renders.push(value)
    return <span>{String(value)}</span>
  }
  const { container } = render(<Part />)
  return { renders, shown: () => container.textContent }
}

describe("the session's state for the editor's parts", () => {
  it.each([
    ['the status line, after a snapshot', 'text', { text: 'The tide came in again.' }],
    ['the status line, after a selection', 'selection', { selection: 'tide' }],
    ['the toolbar, after the first change', 'canUndo', { canUndo: true }],
    ['the editor, after a view switch', 'view', { view: 'markup' }],
  ] as const)('%s renders again, and only that part', (_label, key, change) => {
    const store = new SessionStateStore(kState)
    const own = showField(store, key)
    const others = (Object.keys(kState) as (keyof SessionState)[])
      .filter((other) => other !== key)
      .map((other) => showField(store, other))
    act(() => store.set({ ...store.get(), ...change }))
    expect(own.renders).toHaveLength(2)
    expect(own.shown()).toBe(String(change[key as keyof typeof change]))
    for (const other of others) expect(other.renders).toHaveLength(1)
  })

  it('a report of the same fields renders nothing', () => {
    const store = new SessionStateStore(kState)
    const parts = (Object.keys(kState) as (keyof SessionState)[]).map((key) =>
      showField(store, key),
    )
    act(() => store.set({ ...kState, journalledSeq: 3 }))
    act(() => store.set({ ...kState, journalledSeq: 3 }))
    const journalled = parts[Object.keys(kState).indexOf('journalledSeq')]
    expect(journalled.renders).toEqual([0, 3])
    for (const part of parts.filter((p) => p !== journalled)) expect(part.renders).toHaveLength(1)
  })
})
