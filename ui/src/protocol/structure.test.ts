import { describe, expect, it } from 'vitest'
import { share } from './structure'
import type { Json } from './wire'

describe('share', () => {
  const rows: { label: string; previous: Json | undefined; next: Json; same: boolean }[] = [
    {
      label: 'equal objects',
      previous: { a: 1, b: { c: [1, 2] } },
      next: { a: 1, b: { c: [1, 2] } },
      same: true,
    },
    { label: 'a changed value', previous: { a: 1 }, next: { a: 2 }, same: false },
    { label: 'an added key', previous: { a: 1 }, next: { a: 1, b: 2 }, same: false },
    { label: 'a removed key', previous: { a: 1, b: 2 }, next: { a: 1 }, same: false },
    { label: 'a key swapped for another', previous: { a: 1 }, next: { b: 1 }, same: false },
    { label: 'equal arrays', previous: [1, { x: 1 }], next: [1, { x: 1 }], same: true },
    { label: 'a longer array', previous: [1], next: [1, 2], same: false },
    { label: 'object to array', previous: { 0: 1 }, next: [1], same: false },
    { label: 'null to object', previous: null, next: {}, same: false },
    { label: 'nothing before', previous: undefined, next: { a: 1 }, same: false },
  ]
  it.each(rows)('$label', ({ previous, next, same }) => {
    const out = share(previous, next)
    expect(out).toEqual(next)
    expect(out === previous).toBe(same)
  })

  it('makes new objects only along the changed path', () => {
    const previous = { docs: { d1: { title: 'One' }, d2: { title: 'Two' } }, tags: ['a'] }
    const next = { docs: { d1: { title: 'One' }, d2: { title: 'Deux' } }, tags: ['a'] }
    const out = share(previous, next)
    expect(out).not.toBe(previous)
    expect(out.docs).not.toBe(previous.docs)
    expect(out.docs.d2).not.toBe(previous.docs.d2)
    expect(out.docs.d1).toBe(previous.docs.d1)
    expect(out.tags).toBe(previous.tags)
  })
})
