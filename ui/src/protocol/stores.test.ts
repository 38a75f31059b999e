// The core's published samples (client/ui/testdata/stores, written by the core's store tests)
// against the page's shapes of its stores.
import { readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { arrayOf, nullable, object, oneOf, optional, recordOf, shapeProblems } from './shapes'
import { storeShapes } from './stores'

const here = path.dirname(fileURLToPath(import.meta.url))
const dir = path.resolve(here, '../../../client/ui/testdata/stores')
const fixtures = readdirSync(dir)
  .filter((name) => name.endsWith('.json'))
  .sort()
  .map((name) => ({
    name,
    fixture: JSON.parse(readFileSync(path.join(dir, name), 'utf8')) as {
      store: string
      samples: Record<string, unknown>
    },
  }))

describe('store shapes', () => {
  it('has a fixture for every store the page declares, and a shape for every fixture', () => {
    const published = fixtures.map(({ fixture }) => fixture.store).sort()
    expect(published).toEqual(Object.keys(storeShapes).sort())
  })

  for (const { name, fixture } of fixtures) {
    it(`${name}: every sample fits the page's shape of "${fixture.store}"`, () => {
      const shape = storeShapes[fixture.store as keyof typeof storeShapes]
      expect(shape).toBeDefined()
      expect(Object.keys(fixture.samples).length).toBeGreaterThan(0)
      for (const [label, sample] of Object.entries(fixture.samples)) {
        expect(shapeProblems(sample, shape), label).toEqual([])
      }
    })
  }
})

describe('shapeProblems', () => {
  const card = object({
    id: 'string',
    count: 'integer',
    kind: oneOf('character', 'location'),
    note: optional('string'),
    parentId: nullable('string'),
    tags: arrayOf('string'),
    byId: recordOf('boolean'),
  })
  const good = { id: 'c1', count: 2, kind: 'character', parentId: null, tags: ['a'], byId: {} }

  it.each([
    ['fits', good, []],
    ['with the optional field', { ...good, note: 'n' }, []],
    [
      'a renamed field',
      { ...good, id: undefined, ident: 'c1' },
      ["$.ident: not in the page's shape", '$.id: missing'],
    ],
    [
      'a fraction for an integer',
      { ...good, count: 1.5 },
      ['$.count: expected integer, got a number'],
    ],
    [
      'a word outside the set',
      { ...good, kind: 'charter' },
      ['$.kind: expected one of character, location, got "charter"'],
    ],
    ['null where not nullable', { ...good, tags: null }, ['$.tags: expected an array, got null']],
    [
      'a wrong item deep inside',
      { ...good, tags: ['a', 3], byId: { x: 'yes' } },
      ['$.tags[1]: expected string, got a number', '$.byId.x: expected boolean, got a string'],
    ],
  ])('%s', (_label, value, problems) => {
    const cleaned = JSON.parse(JSON.stringify(value)) as unknown
    expect(shapeProblems(cleaned, card)).toEqual(problems)
  })
})
