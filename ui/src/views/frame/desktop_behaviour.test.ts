import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  allowsSystemContextMenu,
  installContextMenuRule,
  installLinkHandling,
  storageProbeLine,
} from './desktop_behaviour'

describe('links and new windows', () => {
  let openUrl: ReturnType<typeof vi.fn>
  let remove: () => void
  beforeEach(() => {
    openUrl = vi.fn(() => Promise.resolve())
    remove = installLinkHandling(window, {
      serviceOrigin: 'https://wrendle.example',
      openUrl,
      insideShell: false,
    })
  })
  afterEach(() => {
    remove()
    document.body.innerHTML = ''
  })

  function click(html: string, init: MouseEventInit = {}) {
    document.body.innerHTML = html
    const target = document.body.querySelector('[data-click]') ?? document.body.firstElementChild!
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init })
    target.dispatchEvent(event)
    return event.defaultPrevented
  }

  it.each([
    [
      'an outside link opens in the browser',
      '<a href="https://example.org/a?b=1">x</a>',
      {},
      'https://example.org/a?b=1',
    ],
    [
      'a nested element of an outside link',
      '<a href="https://example.org/"><span data-click>x</span></a>',
      {},
      'https://example.org/',
    ],
    [
      'a same-origin link for a new window opens on the website',
      '<a href="/docs?x=1" target="_blank">x</a>',
      {},
      'https://wrendle.example/docs?x=1',
    ],
    ['a same-origin link navigates as usual', '<a href="/docs">x</a>', {}, null],
    ['a fragment is left alone', '<a href="#top">x</a>', {}, null],
    ['a mailto link is not a web page', '<a href="mailto:a@b.c">x</a>', {}, null],
    [
      'with Ctrl held the shell decides',
      '<a href="https://example.org/">x</a>',
      { ctrlKey: true },
      null,
    ],
    ['not the primary button', '<a href="https://example.org/">x</a>', { button: 1 }, null],
    ['no link at all', '<span>x</span>', {}, null],
  ])('%s', (_, html, init, opened) => {
    const prevented = click(html, init)
    expect(prevented).toBe(opened !== null)
    expect(openUrl.mock.calls).toEqual(opened === null ? [] : [[opened]])
  })

  it('window.open sends web addresses to the browser and returns nothing', () => {
    expect(window.open('https://example.org/x')).toBeNull()
    expect(openUrl).toHaveBeenCalledWith('https://example.org/x')
  })

  it('a failing browser leaves a console warning outside the shell', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    openUrl.mockImplementation(() => Promise.reject(new Error('no browser')))
    click('<a href="https://example.org/">x</a>')
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('could not open https://example.org/'))
  })
})

describe('context menu', () => {
  it.each([
    ['<textarea></textarea>', true],
    ['<input type="text">', true],
    ['<input type="checkbox">', false],
    ['<p>prose</p>', false],
  ])('%s → system menu %s', (html, allowed) => {
    document.body.innerHTML = html
    expect(allowsSystemContextMenu(document.body.firstElementChild)).toBe(allowed)
    const remove = installContextMenuRule(document)
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    document.body.firstElementChild!.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(!allowed)
    remove()
  })

  it('a target that is not an element gets no system menu', () => {
    expect(allowsSystemContextMenu(document)).toBe(false)
  })
})

describe('storage probe', () => {
  it('writes and reads back a cookie and a local-storage key', () => {
    const line = storageProbeLine(document, window.localStorage, {
      loaded: false,
      userId: 'user_1',
      sessionId: null,
    })
    expect(line).toMatch(
      /^clerk=false user=user_1 session=none cookies=true localStorage=true cookieCount=\d+$/,
    )
    expect(window.localStorage.getItem('wrendle_probe')).toBe('1')
  })

  it('reports a storage that refuses writes', () => {
    const broken = {
      setItem: () => {
        throw new Error('quota')
      },
      getItem: () => null,
    } as unknown as Storage
    expect(
      storageProbeLine(document, broken, { loaded: true, userId: null, sessionId: null }),
    ).toContain('localStorage=false')
  })
})
