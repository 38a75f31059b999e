import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { buildCatalogs, LANGUAGE_CODES, readCatalogSource } from './catalog_build'

const repo = path.join(__dirname, '../../..')

function* sourceFiles(dir: string, pattern: RegExp): Generator<string> {
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules' || name === 'dist' || name === 'testdata') continue
    const full = path.join(dir, name)
    if (statSync(full).isDirectory()) yield* sourceFiles(full, pattern)
    else if (pattern.test(name) && !/\.test\.tsx?$|_test\.cpp$/.test(name)) yield full
  }
}

// A string literal in either language, with its escapes undone.
const LITERAL = String.raw`(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)")`
const unescape = (text: string) => text.replace(/\\(.)/g, '$1')

/** Every English message the page or the client core uses, with where it is used. */
function usedMessages(): Map<string, string> {
  const used = new Map<string, string>()
  const scan = (file: string, pattern: RegExp) => {
    const text = readFileSync(file, 'utf8')
    for (const match of text.matchAll(pattern)) {
      used.set(unescape(match[1] ?? match[2]), path.relative(repo, file))
    }
  }
  // Page: t('…'), <Trans text="…" />, <Trans text={'…'} />
  const page = new RegExp(String.raw`\bt\(\s*${LITERAL}|\btext=\{?\s*${LITERAL}`, 'g')
  for (const file of sourceFiles(path.join(repo, 'ui/src'), /\.tsx?$/)) {
    const text = readFileSync(file, 'utf8')
    for (const match of text.matchAll(page)) {
      const source = match[1] ?? match[2] ?? match[3] ?? match[4]
      used.set(unescape(source), path.relative(repo, file))
    }
  }
  // Client core: tr("…") makes a message reference at compile time.
  for (const file of sourceFiles(path.join(repo, 'client'), /\.(cpp|hpp)$/)) {
    scan(file, new RegExp(String.raw`\btr\(\s*${LITERAL}`, 'g'))
  }
  return used
}

describe('catalogs', () => {
  it('hold every message the page and the client core use, in all five languages', () => {
    const missing: string[] = []
    for (const code of LANGUAGE_CODES) {
      const catalog = readCatalogSource(code)
      for (const [source, file] of usedMessages()) {
        if (!(source in catalog)) missing.push(`${code}: "${source}" (${file})`)
      }
    }
    expect(missing).toEqual([])
  })

  it('compile, and name what is wrong when they do not', () => {
    expect(() => buildCatalogs()).not.toThrow()
    const dir = mkdtempSync(path.join(tmpdir(), 'wrendle-catalogs-'))
    for (const code of LANGUAGE_CODES) {
      writeFileSync(
        path.join(dir, `${code}.json`),
        JSON.stringify({ Language: 'x', 'Two {n}': '{n}' }),
      )
    }
    writeFileSync(path.join(dir, 'it.json'), JSON.stringify({ Language: 'Lingua', Extra: 'x' }))
    writeFileSync(
      path.join(dir, 'de.json'),
      JSON.stringify({ Language: 'Sprache', 'Two {n}': '{n' }),
    )
    expect(() => buildCatalogs(dir)).toThrow(
      /it: missing "Two \{n\}"[\s\S]*it: "Extra" is not in the English catalog[\s\S]*de: "Two \{n\}": "," or "\}" expected/,
    )
  })
})
