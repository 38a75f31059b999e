import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installServiceCalls, servicePath } from './service_calls'
import { FakeShell } from '../test/fake_shell'

let shell: FakeShell
beforeEach(() => {
  shell = new FakeShell()
  shell.attach()
})
afterEach(() => FakeShell.detach())

describe('servicePath', () => {
  const origin = 'http://127.0.0.1:5274'
  it.each([
    ['the page origin’s API', 'http://127.0.0.1:5274/api/v1/projects?x=1', '/api/v1/projects?x=1'],
    ['an asset', 'http://127.0.0.1:5274/assets/app.js', null],
    ['another API version', 'http://127.0.0.1:5274/api/v2/projects', null],
    ['another origin’s API', 'https://service.example/api/v1/projects', null],
    ['another port', 'http://127.0.0.1:5275/api/v1/projects', null],
    ['the fragment is not sent', 'http://127.0.0.1:5274/api/v1/p#top', '/api/v1/p'],
  ])('%s', (_label, url, expected) => {
    expect(servicePath(new URL(url), origin)).toBe(expected)
  })
})

describe('installServiceCalls', () => {
  it('sends the page’s /api/v1/ calls through the shell by path and leaves others alone', async () => {
    const pageFetch = vi.fn(async () => new Response('asset'))
    window.fetch = pageFetch
    const undo = installServiceCalls(window)
    shell.http.respond = () => ({ status: 200, body: ['{"ok":true}'] })

    const answer = await fetch('/api/v1/projects?sort=1', {
      method: 'POST',
      headers: { 'X-Trace': '1' },
      body: '{}',
    })
    expect(await answer.json()).toEqual({ ok: true })
    expect(shell.http.requests).toHaveLength(1)
    expect(shell.http.requests[0].url).toBe('/api/v1/projects?sort=1')
    expect(shell.http.requests[0].method).toBe('POST')
    expect(shell.http.requests[0].headers).toContainEqual(['x-trace', '1'])

    expect(await (await fetch('/assets/app.js')).text()).toBe('asset')
    expect(pageFetch).toHaveBeenCalledTimes(1)

    undo()
    expect(window.fetch).toBe(pageFetch)
  })

  it('fails with the session’s message when nobody is signed in', async () => {
    installServiceCalls(window)()
    const undo = installServiceCalls(window)
    shell.handle('http_fetch', () => {
      throw 'refused: Not signed in: /api/v1/projects needs a Wrendle session.'
    })
    await expect(fetch('/api/v1/projects')).rejects.toBe(
      'Not signed in: /api/v1/projects needs a Wrendle session.',
    )
    undo()
  })

  it('does nothing outside the shell', () => {
    FakeShell.detach()
    const before = window.fetch
    installServiceCalls(window)()
    expect(window.fetch).toBe(before)
  })
})
