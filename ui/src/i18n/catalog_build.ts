// Build-time half of the catalogs: reads the five catalog sources (English text → translation,
// ICU MessageFormat), checks that they hold the same messages, and compiles them keyed by
// message identifier. Used by the Vite plugin (the page's bundle) and by the tests.
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { compileMessage, type CompiledMessage } from './compile'
import { messageId } from './message_id'

export const LANGUAGE_CODES = ['en', 'it', 'es', 'fr', 'de'] as const
export type Catalogs = Record<string, Record<string, CompiledMessage>>

export const CATALOG_DIR = path.join(__dirname, 'catalogs')

export function readCatalogSource(language: string, dir = CATALOG_DIR): Record<string, string> {
  const file = path.join(dir, `${language}.json`)
  const parsed: unknown = JSON.parse(readFileSync(file, 'utf8'))
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new Error(`${file}: a catalog is an object of English text → translation`)
  }
  for (const [source, text] of Object.entries(parsed)) {
    if (typeof text !== 'string') throw new Error(`${file}: "${source}" has no text`)
  }
  return parsed as Record<string, string>
}

/** Every catalog compiled; throws naming the language and message that is missing or malformed. */
export function buildCatalogs(dir = CATALOG_DIR): Catalogs {
  const sources = Object.fromEntries(
    LANGUAGE_CODES.map((code) => [code, readCatalogSource(code, dir)]),
  )
  const english = Object.keys(sources.en)
  const problems: string[] = []
  for (const code of LANGUAGE_CODES) {
    for (const source of english) {
      if (!(source in sources[code])) problems.push(`${code}: missing "${source}"`)
    }
    for (const source of Object.keys(sources[code])) {
      if (!(source in sources.en))
        problems.push(`${code}: "${source}" is not in the English catalog`)
    }
  }
  const catalogs: Catalogs = {}
  for (const code of LANGUAGE_CODES) {
    catalogs[code] = {}
    for (const [source, text] of Object.entries(sources[code])) {
      try {
        catalogs[code][messageId(source)] = compileMessage(text)
      } catch (error) {
        problems.push(`${code}: "${source}": ${(error as Error).message}`)
      }
    }
  }
  const ids = new Map<string, string>()
  for (const source of english) {
    const id = messageId(source)
    const other = ids.get(id)
    if (other !== undefined) problems.push(`"${source}" and "${other}" share the identifier ${id}`)
    ids.set(id, source)
  }
  if (problems.length > 0) throw new Error(`message catalogs:\n  ${problems.join('\n  ')}`)
  return catalogs
}

/** A Vite plugin serving the compiled catalogs as the module `virtual:wrendle-catalogs`. */
export function catalogPlugin() {
  const virtualId = 'virtual:wrendle-catalogs'
  const resolvedId = '\0' + virtualId
  return {
    name: 'wrendle-catalogs',
    resolveId(id: string) {
      return id === virtualId ? resolvedId : undefined
    },
    load(id: string) {
      if (id !== resolvedId) return undefined
      for (const code of LANGUAGE_CODES) {
        ;(this as { addWatchFile?: (file: string) => void }).addWatchFile?.(
          path.join(CATALOG_DIR, `${code}.json`),
        )
      }
      return `export default ${JSON.stringify(buildCatalogs())}`
    },
  }
}
