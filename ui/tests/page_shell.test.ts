// The page shell that the asset server returns: any link of the height chain without its
// classes leaves the window blank.
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'

const html = readFileSync(path.join(__dirname, '..', 'index.html'), 'utf8')
const page = new DOMParser().parseFromString(html, 'text/html')

describe('index.html', () => {
  it('is an English page titled Wrendle', () => {
    expect(page.documentElement.lang).toBe('en')
    expect(page.title).toBe('Wrendle')
  })

  it.each([
    { selector: 'html', classes: ['h-full'] },
    { selector: 'body', classes: ['h-full', 'flex', 'flex-col'] },
    { selector: '#root', classes: ['flex', 'min-h-0', 'flex-1', 'flex-col'] },
  ])('gives $selector the classes $classes', ({ selector, classes }) => {
    expect([...page.querySelector(selector)!.classList]).toEqual(classes)
  })

  it('has one empty root and loads the main script as a module and the main style sheet', () => {
    expect(page.querySelectorAll('#root')).toHaveLength(1)
    expect(page.getElementById('root')!.childNodes).toHaveLength(0)
    expect(page.querySelector('script[type="module"][src="/src/main.tsx"]')).not.toBeNull()
    expect(page.querySelector('link[rel="stylesheet"][href="/src/styles/main.css"]')).not.toBeNull()
  })
})
