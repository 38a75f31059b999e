// Draws the blocks the client core's builder wrote (client/chat/testdata/assistant_text: the
// C++ suite checks the same files against the builder), and works the controls around them.
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider, type Language } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import { installLinkHandling } from '../frame/desktop_behaviour'
import { AssistantText } from './assistant_text'
import { tableAs, type TableBlock, type TopBlock } from './blocks'
import { kCopiedMs } from './frames'

const here = path.dirname(fileURLToPath(import.meta.url))
const fixtureDir = path.resolve(here, '../../../../client/chat/testdata/assistant_text')

interface Fixture {
  text: string
  streaming: boolean
  blocks: TopBlock[]
}

function fixture(name: string): Fixture {
  return JSON.parse(readFileSync(path.join(fixtureDir, `${name}.json`), 'utf8')) as Fixture
}

const catalogs = buildCatalogs()

function wrap(children: ReactNode, i18n: I18n) {
  return <LocaleProvider i18n={i18n}>{children}</LocaleProvider>
}

function show(blocks: TopBlock[], language: Language = 'en') {
  const i18n = new I18n(catalogs)
  const openUrl = vi.fn((url: string) => Promise.resolve(url))
  const view = render(wrap(<AssistantText blocks={blocks} openUrl={openUrl} />, i18n))
  act(() => i18n.activate(language))
  const redraw = (next: TopBlock[]) =>
    view.rerender(wrap(<AssistantText blocks={next} openUrl={openUrl} />, i18n))
  return { ...view, openUrl, redraw }
}

let clipboard: string[] = []
let downloads: string[] = []

beforeEach(() => {
  clipboard = []
  downloads = []
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: (text: string) => {
        clipboard.push(text)
        return Promise.resolve()
      },
    },
  })
  URL.createObjectURL = vi.fn(() => 'blob:wrendle-test')
  URL.revokeObjectURL = vi.fn()
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    downloads.push(this.download)
  })
})

afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

const flush = () => act(() => Promise.resolve())

describe('blocks from the shared fixtures', () => {
  it('draws marks, links and a hard break, with tags as plain text', () => {
    const { container } = show(fixture('marks_and_links').blocks)
    const response = container.querySelector('.wrendle-ai-response')!
    expect(response.querySelector('strong')?.textContent).toBe('bold')
    expect(response.querySelector('em')?.textContent).toBe('italic')
    expect(response.querySelector('del')?.textContent).toBe('gone')
    expect(response.querySelector('code')?.textContent).toBe('code')
    expect(response.querySelector('br')).not.toBeNull()
    expect(response.querySelector('b')).toBeNull()
    expect(response.textContent).toContain('A second line with <b>tags</b> as text.')
    // No element of an answer carries an address the page's link handling would follow.
    expect(response.querySelector('a[href]')).toBeNull()
  })

  it('draws lists, task boxes, a quote, a rule and an image', () => {
    const { container } = show(fixture('lists_and_quote').blocks)
    expect([...container.querySelectorAll('ol > li')].map((li) => li.textContent)).toEqual([
      'first',
      'second',
    ])
    const boxes = [...container.querySelectorAll<HTMLInputElement>('li input[type=checkbox]')]
    expect(boxes.map((box) => [box.checked, box.disabled])).toEqual([
      [true, true],
      [false, true],
    ])
    expect(container.querySelector('blockquote')?.textContent).toBe('A quote')
    expect(container.querySelector('hr')).not.toBeNull()
    const image = screen.getByAltText('a map')
    expect(image.getAttribute('src')).toBe('https://example.com/map.png')
    fireEvent.error(image)
    expect(screen.getByText('Image not available')).toBeTruthy()
    expect(screen.getByRole('button', { name: 'Download image' })).toBeTruthy()
  })

  it('keys a block by its own text: the finished link leaves the first key alone', () => {
    const arriving = fixture('streaming_link').blocks
    const done = fixture('streaming_link_done').blocks
    expect(done[0].key).toBe(arriving[0].key)
    expect(done[1].key).not.toBe(arriving[1].key)
  })
})

describe('links', () => {
  it('an address still arriving does nothing; once complete it asks first', () => {
    const { redraw, openUrl } = show(fixture('streaming_link').blocks)
    const inert = screen.getByRole('link', { name: 'the notes' })
    expect(inert.getAttribute('aria-disabled')).toBe('true')
    fireEvent.click(inert)
    expect(screen.queryByRole('dialog')).toBeNull()

    redraw(fixture('streaming_link_done').blocks)
    fireEvent.click(screen.getByRole('link', { name: 'the notes' }))
    const dialog = screen.getByRole('dialog', { name: 'Open external link?' })
    expect(within(dialog).getByText("You're about to visit an external website.")).toBeTruthy()
    expect(within(dialog).getByText('https://example.com/notes')).toBeTruthy()
    expect(openUrl).not.toHaveBeenCalled()
    fireEvent.click(within(dialog).getByRole('button', { name: 'Open link' }))
    expect(openUrl).toHaveBeenCalledWith('https://example.com/notes')
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it('copies the address, and closes on Escape or a press outside', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const long = `https://example.com/${'a'.repeat(120)}`
    const blocks = [
      {
        type: 'paragraph',
        key: 'k',
        content: [
          { type: 'link', href: long, inert: false, content: [{ type: 'text', text: 'x' }] },
        ],
      },
    ] as TopBlock[]
    const { container, openUrl } = show(blocks)
    fireEvent.click(screen.getByRole('link', { name: 'x' }))
    expect(container.querySelector('.wrendle-link-address')?.className).toContain(
      'wrendle-link-long',
    )
    fireEvent.click(screen.getByRole('button', { name: 'Copy link' }))
    await flush()
    expect(clipboard).toEqual([long])
    expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy()
    act(() => vi.advanceTimersByTime(kCopiedMs))
    expect(screen.getByRole('button', { name: 'Copy link' })).toBeTruthy()

    fireEvent.keyDown(window, { key: 'Escape' })
    expect(screen.queryByRole('dialog')).toBeNull()
    fireEvent.click(screen.getByRole('link', { name: 'x' }))
    fireEvent.mouseDown(container.querySelector('.wrendle-dialog-backdrop')!)
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(openUrl).not.toHaveBeenCalled()
  })

  it('is not opened directly by the page-wide link handling', () => {
    const direct = vi.fn(() => Promise.resolve())
    const remove = installLinkHandling(window, {
      serviceOrigin: 'https://wrendle.example',
      openUrl: direct,
      insideShell: true,
    })
    try {
      show(fixture('streaming_link_done').blocks)
      fireEvent.click(screen.getByRole('link', { name: 'the notes' }))
      expect(direct).not.toHaveBeenCalled()
      expect(screen.getByRole('dialog')).toBeTruthy()
    } finally {
      remove()
    }
  })
})

describe('code frames', () => {
  it('name the language, number the lines from startLine, copy and download', async () => {
    const { container } = show(fixture('code_blocks').blocks)
    const [python, plain] = [...container.querySelectorAll('.wrendle-ai-code')]
    expect(python.querySelector('.wrendle-ai-code-language')?.textContent).toBe('python')
    expect(
      [...python.querySelectorAll('.wrendle-ai-line-number')].map((n) => n.textContent),
    ).toEqual(['5', '6'])
    expect(plain.querySelector('.wrendle-ai-line-number')).toBeNull()
    expect(plain.querySelector('pre')?.textContent).toBe('plain')

    fireEvent.click(within(python as HTMLElement).getByRole('button', { name: 'Copy Code' }))
    await flush()
    expect(clipboard).toEqual(['def f():\n    return 1'])
    expect(within(python as HTMLElement).getByRole('button', { name: 'Copied' })).toBeTruthy()
    fireEvent.click(within(python as HTMLElement).getByRole('button', { name: 'Download file' }))
    fireEvent.click(within(plain as HTMLElement).getByRole('button', { name: 'Download file' }))
    expect(downloads).toEqual(['code.py', 'code.txt'])
  })
})

describe('tables', () => {
  const table = () => fixture('table').blocks[0] as TopBlock & TableBlock

  it.each([
    ['markdown', '| Name | Words |\n| :--- | ---: |\n| Ada, "A" | 1,200 |\n| Bo | 30 |'],
    ['csv', 'Name,Words\r\n"Ada, ""A""","1,200"\r\nBo,30'],
    ['tsv', 'Name\tWords\nAda, "A"\t1,200\nBo\t30'],
  ] as const)('as %s', (format, text) => {
    expect(tableAs(table(), format)).toBe(text)
  })

  it('copy as CSV, download as Markdown, and the fullscreen view', async () => {
    const { container } = show([table()])
    expect([...container.querySelectorAll('th')].map((th) => th.style.textAlign)).toEqual([
      'left',
      'right',
    ])
    fireEvent.click(screen.getByRole('button', { name: 'Copy table' }))
    fireEvent.click(screen.getByRole('menuitem', { name: 'CSV' }))
    await flush()
    expect(clipboard).toEqual([tableAs(table(), 'csv')])

    fireEvent.click(screen.getByRole('button', { name: 'Download table' }))
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
      'CSV',
      'Markdown',
    ])
    fireEvent.click(screen.getByRole('menuitem', { name: 'Markdown' }))
    expect(downloads).toEqual(['table.md'])

    const frame = container.querySelector('.wrendle-ai-table')!
    fireEvent.click(screen.getByRole('button', { name: 'View fullscreen' }))
    expect(frame.className).toContain('wrendle-ai-fullscreen')
    fireEvent.keyDown(window, { key: 'Escape' })
    expect(frame.className).not.toContain('wrendle-ai-fullscreen')
    expect(screen.getByRole('button', { name: 'View fullscreen' })).toBeTruthy()
  })
})

describe('redrawing', () => {
  const paragraph = (key: string, text: string) =>
    ({ type: 'paragraph', key, content: [{ type: 'text', text }] }) as TopBlock

  it('draws a block again only when its key changes', () => {
    const { container, redraw } = show([paragraph('a', 'one'), paragraph('b', 'two')])
    const first = container.querySelector('p')!
    // The same key with other content: the builder never does this, so it shows no redraw.
    redraw([paragraph('a', 'changed'), paragraph('c', 'two, longer')])
    const [p1, p2] = [...container.querySelectorAll('p')]
    expect(p1).toBe(first)
    expect(p1.textContent).toBe('one')
    expect(p2.textContent).toBe('two, longer')
  })
})

describe('translation', () => {
  it('labels the controls in the active language', () => {
    show([...fixture('code_blocks').blocks, ...fixture('table').blocks], 'it')
    expect(screen.getAllByRole('button', { name: 'Copia codice' })).toHaveLength(2)
    expect(screen.getByRole('button', { name: 'Copia tabella' })).toBeTruthy()
    expect(screen.getByRole('button', { name: 'Visualizza a schermo intero' })).toBeTruthy()
  })
})
