import { describe, expect, it, vi } from 'vitest'
import type { ShellInternals } from '../src/bridge/shell'
import { loadBootSnapshot, loadShellInternals } from '../src/test/fake_shell'

const kToken = 'secret-7d2e9a'

/** A window as the injected script sees it, with a message handler under test control. */
function fakeWindow(postMessage: (text: string) => unknown = () => Promise.resolve('null')) {
  const win = {
    console: { error: vi.fn() },
    webkit: { messageHandlers: { wrendle: { postMessage: vi.fn(postMessage) } } },
  } as {
    console: { error: ReturnType<typeof vi.fn> }
    webkit: { messageHandlers: { wrendle?: { postMessage: ReturnType<typeof vi.fn> } } }
    __SHELL_INTERNALS__?: ShellInternals
  }
  loadShellInternals()(win, {
    token: kToken,
    windowLabel: 'main',
    webviewLabel: 'main-view',
    platform: 'linux',
  })
  const internals = win.__SHELL_INTERNALS__ as ShellInternals
  const posted = () =>
    (win.webkit.messageHandlers.wrendle?.postMessage.mock.calls ?? []).map((call) =>
      JSON.parse(call[0] as string),
    )
  return { win, internals, posted }
}

describe('invoke', () => {
  it('posts the token, the command and its arguments as one JSON text', async () => {
    const { internals, win, posted } = fakeWindow()
    const channelLike = { toJSON: () => '__CHANNEL__:7' }
    await internals.invoke('http_fetch', { clientConfig: { url: 'http://127.0.0.1:9/' } })
    await internals.invoke('update_download', { onEvent: channelLike })
    await internals.invoke('start_window_drag')
    expect(typeof win.webkit.messageHandlers.wrendle?.postMessage.mock.calls[0][0]).toBe('string')
    expect(posted()).toEqual([
      { token: kToken, cmd: 'http_fetch', args: { clientConfig: { url: 'http://127.0.0.1:9/' } } },
      { token: kToken, cmd: 'update_download', args: { onEvent: '__CHANNEL__:7' } },
      { token: kToken, cmd: 'start_window_drag', args: {} },
    ])
  })

  it.each([
    { reply: '"a string"', result: 'a string' },
    {
      reply: '{"status":200,"headers":[["a","b"]]}',
      result: { status: 200, headers: [['a', 'b']] },
    },
    { reply: '42', result: 42 },
    { reply: 'null', result: null },
    { reply: '', result: null },
    { reply: undefined, result: null },
  ])('resolves the reply $reply as $result', async ({ reply, result }) => {
    const { internals } = fakeWindow(() => Promise.resolve(reply))
    await expect(internals.invoke('any', {})).resolves.toEqual(result)
  })

  it.each([
    {
      label: 'the shell refuses the command',
      postMessage: () => Promise.reject(new Error('command http_fetch not allowed')),
      error: 'command http_fetch not allowed',
    },
    {
      label: 'the handler throws',
      postMessage: () => {
        throw new Error('handler gone')
      },
      error: 'handler gone',
    },
    {
      label: 'the reply is not JSON',
      postMessage: () => Promise.resolve('{oops'),
      error: expect.stringMatching(/^Invalid reply from the shell: /),
    },
  ])('rejects with a plain string when $label', async ({ postMessage, error }) => {
    const { internals } = fakeWindow(postMessage)
    const failure = await internals.invoke('http_fetch', {}).catch((e: unknown) => e)
    expect(typeof failure).toBe('string')
    expect(failure).toEqual(error)
  })

  it('rejects with a string when the message handler is missing', async () => {
    const { internals, win } = fakeWindow()
    delete win.webkit.messageHandlers.wrendle
    await expect(internals.invoke('write_log', {})).rejects.toBe(
      'The shell bridge is not available',
    )
  })

  it('rejects with a string when the arguments cannot be serialised', async () => {
    const { internals } = fakeWindow()
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    const failure = await internals.invoke('write_log', cyclic).catch((e: unknown) => e)
    expect(typeof failure).toBe('string')
  })
})

describe('the object on the window', () => {
  it('keeps the token out of reach of the page', () => {
    const { internals, win } = fakeWindow()
    const reachable = JSON.stringify(internals) + Object.getOwnPropertyNames(internals).join()
    expect(reachable).not.toContain(kToken)
    expect(JSON.stringify(win)).not.toContain(kToken)
  })

  it('cannot be replaced or changed by page scripts', () => {
    const { internals, win } = fakeWindow()
    const { invoke, receive } = internals
    expect(() => {
      ;(internals as { invoke: unknown }).invoke = () => Promise.resolve('stolen')
    }).toThrow(TypeError)
    expect(() => {
      ;(internals as { receive: unknown }).receive = () => {}
    }).toThrow(TypeError)
    expect(() => {
      ;(win as { __SHELL_INTERNALS__: unknown }).__SHELL_INTERNALS__ = {}
    }).toThrow(TypeError)
    expect(win.__SHELL_INTERNALS__).toBe(internals)
    expect(internals.invoke).toBe(invoke)
    expect(internals.receive).toBe(receive)
  })

  it('describes the current window and web view', () => {
    const { internals } = fakeWindow()
    expect(internals.metadata).toEqual({
      currentWindow: { label: 'main' },
      currentWebview: { windowLabel: 'main', label: 'main-view' },
      platform: 'linux',
      automation: false,
    })
    // Only a literal true marks a window driven by automation.
    for (const [given, expected] of [
      [true, true],
      ['true', false],
      [1, false],
    ] as const) {
      const win = { webkit: { messageHandlers: {} } } as { __SHELL_INTERNALS__?: ShellInternals }
      loadShellInternals()(win, {
        token: kToken,
        windowLabel: 'main',
        webviewLabel: 'main',
        automation: given,
      } as unknown as Parameters<ReturnType<typeof loadShellInternals>>[1])
      expect(win.__SHELL_INTERNALS__!.metadata.automation).toBe(expected)
    }
  })

  it('leaves the first installation in place when installed again', () => {
    const { win, internals } = fakeWindow()
    loadShellInternals()(win, {
      token: 'other',
      windowLabel: 'x',
      webviewLabel: 'x',
      platform: 'x',
    })
    expect(win.__SHELL_INTERNALS__).toBe(internals)
  })
})

describe('receive', () => {
  it('calls the addressed callback with the payload', () => {
    const { internals } = fakeWindow()
    const first = vi.fn()
    const second = vi.fn()
    const firstId = internals.transformCallback(first, false)
    const secondId = internals.transformCallback(second, false)
    expect(firstId).not.toBe(secondId)
    internals.receive(JSON.stringify({ callback: secondId, payload: { index: 0, message: 'x' } }))
    internals.receive(JSON.stringify({ callback: secondId, payload: null }))
    expect(first).not.toHaveBeenCalled()
    expect(second.mock.calls).toEqual([[{ index: 0, message: 'x' }], [null]])
  })

  it('removes a once-callback after its first call and any callback on unregister', () => {
    const { internals } = fakeWindow()
    const once = vi.fn()
    const kept = vi.fn()
    const onceId = internals.transformCallback(once, true)
    const keptId = internals.transformCallback(kept, false)
    for (let i = 0; i < 2; i++) {
      internals.receive(JSON.stringify({ callback: onceId, payload: i }))
      internals.receive(JSON.stringify({ callback: keptId, payload: i }))
    }
    internals.unregisterCallback(keptId)
    internals.receive(JSON.stringify({ callback: keptId, payload: 2 }))
    expect(once.mock.calls).toEqual([[0]])
    expect(kept.mock.calls).toEqual([[0], [1]])
  })

  it('hands UI protocol messages to onUi and drops them while it is unset', () => {
    const { internals } = fakeWindow()
    internals.receive(JSON.stringify({ ui: { seq: 1 } }))
    const onUi = vi.fn()
    internals.onUi = onUi
    internals.receive(JSON.stringify({ ui: { seq: 2 } }))
    expect(internals.onUi).toBe(onUi)
    internals.onUi = null
    internals.receive(JSON.stringify({ ui: { seq: 3 } }))
    expect(onUi.mock.calls).toEqual([[{ seq: 2 }]])
  })

  it.each([
    'not json',
    '[1]',
    'null',
    '"text"',
    '{}',
    '{"callback":"1","payload":1}',
    '{"callback":99}',
  ])('ignores %s', (text) => {
    const { internals } = fakeWindow()
    const callback = vi.fn()
    const onUi = vi.fn()
    internals.transformCallback(callback, false)
    internals.onUi = onUi
    expect(() => internals.receive(text)).not.toThrow()
    expect(callback).not.toHaveBeenCalled()
    expect(onUi).not.toHaveBeenCalled()
  })

  it('reports a failing page callback instead of throwing into the shell', () => {
    const { internals, win } = fakeWindow()
    const id = internals.transformCallback(() => {
      throw new Error('page bug')
    }, false)
    expect(() => internals.receive(JSON.stringify({ callback: id, payload: 1 }))).not.toThrow()
    expect(win.console.error).toHaveBeenCalled()
  })
})

describe('the boot snapshot', () => {
  /** A window whose document has no element yet, as at document start. */
  function startingWindow(systemDark: boolean) {
    const doc = document.implementation.createHTMLDocument('')
    doc.removeChild(doc.documentElement)
    return {
      document: doc,
      MutationObserver,
      matchMedia: (query: string) => ({ matches: systemDark && query.includes('dark') }),
    } as unknown as Window & { __WRENDLE_BOOT__?: unknown }
  }

  it.each([
    ['dark', false, true],
    ['light', true, false],
    ['system', true, true],
    ['system', false, false],
  ])('%s with a dark system %s: the document element is dark %s', async (mode, system, dark) => {
    const win = startingWindow(system)
    const boot = { themeMode: mode, language: 'de', layout: {}, preferences: {} }
    loadBootSnapshot()(win, boot)
    expect(win.__WRENDLE_BOOT__).toEqual(boot)
    expect(Object.isFrozen(win.__WRENDLE_BOOT__)).toBe(true)
    // The parser makes the document element with its own class; the theme joins it.
    const root = win.document.createElement('html')
    root.className = 'h-full'
    win.document.appendChild(root)
    await Promise.resolve()
    expect(root.classList.contains('dark')).toBe(dark)
    expect(root.classList.contains('h-full')).toBe(true)
    expect(root.style.colorScheme).toBe(dark ? 'dark' : 'light')
  })

  it('applies at once to a document that already has its element, and ignores a non-object', () => {
    const doc = document.implementation.createHTMLDocument('')
    const win = { document: doc, matchMedia: () => ({ matches: false }) } as unknown as Window & {
      __WRENDLE_BOOT__?: unknown
    }
    loadBootSnapshot()(win, 'dark')
    expect(win.__WRENDLE_BOOT__).toBeUndefined()
    loadBootSnapshot()(win, { themeMode: 'dark' })
    expect(doc.documentElement.classList.contains('dark')).toBe(true)
  })
})
