import { describe, expect, it, vi } from 'vitest'
import { StoreMirror } from './mirror'
import type { Json, PatchOp } from './wire'

describe('StoreMirror', () => {
  const rows: { label: string; before: Json; ops: PatchOp[]; after: Json }[] = [
    {
      label: 'set a key',
      before: { a: 1 },
      ops: [{ op: 'set', key: 'b', value: 2 }],
      after: { a: 1, b: 2 },
    },
    {
      label: 'delete a key',
      before: { a: 1, b: 2 },
      ops: [{ op: 'delete', key: 'a' }],
      after: { b: 2 },
    },
    {
      label: 'replace the value',
      before: { a: 1 },
      ops: [{ op: 'replace', value: [1, 2] }],
      after: [1, 2],
    },
    {
      label: 'replace, then set on the new value',
      before: { a: 1 },
      ops: [
        { op: 'replace', value: { x: 1 } },
        { op: 'set', key: 'y', value: 2 },
      ],
      after: { x: 1, y: 2 },
    },
    {
      label: 'set on a store that was not an object',
      before: 'text',
      ops: [{ op: 'set', key: 'k', value: 1 }],
      after: { k: 1 },
    },
  ]
  it.each(rows)('applies ops in order: $label', ({ before, ops, after }) => {
    const mirror = new StoreMirror()
    mirror.applySnapshot({ s: before })
    mirror.applyPatch('s', ops)
    expect(mirror.get('s')).toEqual(after)
  })

  it('keeps unchanged records and other stores, and tells only the changed store', () => {
    const mirror = new StoreMirror()
    mirror.applySnapshot({
      docs: { d1: { t: 'one' }, d2: { t: 'two', tags: ['x'] } },
      other: { k: 1 },
    })
    const docs = mirror.get('docs') as Record<string, Record<string, Json>>
    const other = mirror.get('other')
    const onDocs = vi.fn()
    const onOther = vi.fn()
    mirror.subscribe('docs', onDocs)
    mirror.subscribe('other', onOther)

    mirror.applyPatch('docs', [{ op: 'set', key: 'd2', value: { t: 'deux', tags: ['x'] } }])
    const after = mirror.get('docs') as Record<string, Record<string, Json>>
    expect(after).not.toBe(docs)
    expect(after.d1).toBe(docs.d1)
    expect(after.d2).not.toBe(docs.d2)
    expect(after.d2.tags).toBe(docs.d2.tags)
    expect(docs.d2.t).toBe('two') // the old value was not changed in place
    expect(mirror.get('other')).toBe(other)
    expect(onDocs).toHaveBeenCalledTimes(1)
    expect(onOther).not.toHaveBeenCalled()

    mirror.applyPatch('docs', [{ op: 'set', key: 'd1', value: { t: 'one' } }])
    expect(mirror.get('docs')).toBe(after)
    expect(onDocs).toHaveBeenCalledTimes(1) // an equal record changes nothing
  })

  it('takes a snapshot keeping equal parts and dropping stores it lacks', () => {
    const mirror = new StoreMirror()
    mirror.applySnapshot({ a: { r1: { v: 1 }, r2: { v: 2 } }, b: { k: 1 }, gone: {} })
    const a = mirror.get('a') as Record<string, Json>
    const b = mirror.get('b')
    const onA = vi.fn()
    const onB = vi.fn()
    const onGone = vi.fn()
    mirror.subscribe('a', onA)
    mirror.subscribe('b', onB)
    mirror.subscribe('gone', onGone)

    mirror.applySnapshot({ a: { r1: { v: 1 }, r2: { v: 3 } }, b: { k: 1 } })
    expect((mirror.get('a') as Record<string, Json>).r1).toBe(a.r1)
    expect(mirror.get('b')).toBe(b)
    expect(mirror.get('gone')).toBeUndefined()
    expect([onA.mock.calls.length, onB.mock.calls.length, onGone.mock.calls.length]).toEqual([
      1, 0, 1,
    ])
  })
})
