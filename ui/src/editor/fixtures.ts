// Reads the shared example files of the native content library (content/testdata/).
import { readFileSync } from 'node:fs'
import path from 'node:path'

export interface Example {
  label: string
  input: string
  expected: string
}

export function testdata(name: string): string {
  return readFileSync(path.join(__dirname, '../../../content/testdata', name), 'utf8')
}

// "## label", input lines, ".", expected lines, "."
export function readExamples(name: string): Example[] {
  const lines = testdata(name).split('\n')
  const examples: Example[] = []
  for (let i = 0; i < lines.length; i++) {
    if (!lines[i].startsWith('## ')) continue
    const label = lines[i].slice(3)
    const parts: string[][] = [[], []]
    let part = 0
    for (i++; i < lines.length; i++) {
      if (lines[i] === '.') {
        if (part === 1) break
        part = 1
        continue
      }
      parts[part].push(lines[i])
    }
    examples.push({ label, input: parts[0].join('\n'), expected: parts[1].join('\n') })
  }
  return examples
}
