import { afterEach, describe, expect, it, vi } from 'vitest'
import { FakeShell } from '../test/fake_shell'
import { startPage } from '../test/inside_shell'

let stop = () => {}
afterEach(() => {
  stop()
  stop = () => {}
  FakeShell.detach()
  vi.unstubAllEnvs()
  document.documentElement.className = ''
  document.body.innerHTML = ''
})

const load = () => import('./index')

describe('selectTransport', () => {
  it('uses the page’s own fetch and origin outside the shell', async () => {
    const pageFetch = vi.spyOn(window, 'fetch').mockResolvedValue(new Response('page'))
    const { modules } = await startPage(false, load)
    const transport = modules.selectTransport()
    expect(transport.origin).toBe('')
    await transport.fetch('/api/v1/projects')
    expect(pageFetch).toHaveBeenCalledWith('/api/v1/projects', undefined)
  })

  it('uses the shell’s HTTP client and the service origin inside the shell', async () => {
    vi.stubEnv('VITE_WRENDLE_SERVICE_ORIGIN', 'https://service.example')
    const { shell, modules } = await startPage(true, load)
    const transport = modules.selectTransport()
    expect(transport.origin).toBe('https://service.example')
    expect(transport.fetch).toBe(modules.proxyFetch)
    await transport.fetch(`${transport.origin}/api/v1/projects`)
    expect(shell!.http.requests.map((r) => r.url)).toEqual([
      'https://service.example/api/v1/projects',
    ])
  })
})

describe('startShellIntegration', () => {
  it.each([
    { platform: 'linux', classes: ['wrendle-native', 'wrendle-platform-linux'] },
    { platform: 'macos', classes: ['wrendle-native', 'wrendle-platform-macos'] },
  ])('marks the document inside the shell on $platform', async ({ platform, classes }) => {
    const { modules } = await startPage(true, load, platform)
    stop = modules.startShellIntegration()
    expect([...document.documentElement.classList]).toEqual(classes)
  })

  it('installs the drag regions inside the shell', async () => {
    const { shell, modules } = await startPage(true, load)
    shell!.handle('start_window_drag', () => null)
    stop = modules.startShellIntegration()
    document.body.innerHTML = '<header data-shell-drag-region="deep"><span>Title</span></header>'
    document
      .querySelector('span')!
      .dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }))
    expect(shell!.commandNames()).toEqual(['start_window_drag'])
  })

  it('does nothing outside the shell', async () => {
    const { modules } = await startPage(false, load)
    stop = modules.startShellIntegration()
    expect(document.documentElement.className).toBe('')
  })
})

describe('shellPlatform', () => {
  it.each([
    { told: 'macos', platform: 'Linux x86_64', agent: 'X11', expected: 'macos' },
    { told: '', platform: 'MacIntel', agent: 'Mozilla/5.0 (Macintosh)', expected: 'macos' },
    {
      told: '',
      platform: 'Linux x86_64',
      agent: 'Mozilla/5.0 (X11; Linux x86_64)',
      expected: 'linux',
    },
    { told: '', platform: 'Win32', agent: 'Mozilla/5.0 (Windows NT 10.0)', expected: 'other' },
  ])(
    'is $expected when the shell says "$told" on $platform',
    async ({ told, platform, agent, expected }) => {
      const { modules } = await startPage(true, load, told)
      const nav = { platform, userAgent: agent } as Navigator
      expect(modules.shellPlatform(nav)).toBe(expected)
    },
  )
})
