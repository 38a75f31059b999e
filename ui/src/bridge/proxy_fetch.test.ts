import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { kRequestCancelled, proxyFetch } from './proxy_fetch'
import { FakeShell, deferred } from '../test/fake_shell'

let shell: FakeShell
beforeEach(() => {
  shell = new FakeShell()
  shell.attach()
})
afterEach(() => FakeShell.detach())

/** Lets queued bridge replies and stream steps run. */
async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

describe('the request sent to the shell', () => {
  it('carries method, absolute URL, body bytes and the merged headers', async () => {
    await proxyFetch('http://127.0.0.1:5300/api/v1/projects', {
      method: 'POST',
      headers: { Authorization: 'Bearer t', 'X-Trace': '1' },
      body: 'hé',
    })
    expect(shell.http.requests).toEqual([
      {
        method: 'POST',
        url: 'http://127.0.0.1:5300/api/v1/projects',
        headers: [
          ['authorization', 'Bearer t'],
          // Added by the request for its text body: not given by the caller.
          ['content-type', 'text/plain;charset=UTF-8'],
          ['x-trace', '1'],
        ],
        data: [0x68, 0xc3, 0xa9],
      },
    ])
  })

  it('keeps the caller’s header where the built request carries another value', async () => {
    await proxyFetch('http://127.0.0.1:1/', {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: new Blob(['{}'], { type: 'text/plain' }),
    })
    expect(shell.http.requests[0].headers).toEqual([['content-type', 'application/json']])
  })

  it.each([
    { label: 'a GET', init: {} },
    { label: 'an empty body', init: { method: 'POST', body: '' } },
  ])('sends data null for $label', async ({ init }) => {
    await proxyFetch('http://127.0.0.1:1/x', init)
    expect(shell.http.requests[0].data).toBeNull()
  })

  it('resolves a relative URL against the page and drops the shell client options', async () => {
    await proxyFetch('/assets/x.js', {
      maxRedirections: 3,
      connectTimeout: 10,
      proxy: { all: 'http://p' },
      danger: { acceptInvalidCerts: true },
    })
    const [request] = shell.http.requests
    expect(Object.keys(request).sort()).toEqual(['data', 'headers', 'method', 'url'])
    expect(request.url).toBe(new URL('/assets/x.js', location.href).href)
  })

  it('rejects with the shell’s refusal', async () => {
    await expect(proxyFetch('https://refused.test/')).rejects.toBe(
      'url not allowed on the configured scope: https://refused.test/',
    )
    expect(shell.commandNames()).toEqual(['http_fetch'])
  })
})

describe('the response', () => {
  it('has the shell’s status, status text, final URL and exact header list, also when cloned', async () => {
    shell.http.respond = () => ({
      status: 201,
      statusText: 'Created Here',
      url: 'http://127.0.0.1:1/final',
      headers: [
        ['Set-Cookie', 'a=1'],
        ['Set-Cookie', 'b=2'],
        ['X-Thing', 'v'],
      ],
      body: 'ok',
    })
    const response = await proxyFetch('http://127.0.0.1:1/start')
    for (const r of [response, response.clone()]) {
      expect([r.status, r.statusText, r.url, r.ok]).toEqual([
        201,
        'Created Here',
        'http://127.0.0.1:1/final',
        true,
      ])
      expect(r.headers.get('set-cookie')).toBe('a=1, b=2')
      expect(r.headers.get('x-thing')).toBe('v')
    }
    expect(await response.text()).toBe('ok')
  })

  it('streams the body chunk by chunk, reading on demand', async () => {
    // "é" split across two chunks must still decode.
    shell.http.respond = () => ({ body: ['Hel', [0x6c, 0x6f, 0x20, 0xc3], [0xa9], [], '!'] })
    const response = await proxyFetch('http://127.0.0.1:1/')
    expect(shell.callsOf('http_fetch_read_body')).toHaveLength(0)
    expect(await response.text()).toBe('Hello é!')
    // Five chunks, then the end.
    expect(shell.callsOf('http_fetch_read_body')).toHaveLength(6)
    expect(shell.callsOf('http_fetch_cancel_body')).toHaveLength(0)
  })

  it('is an empty body when the first read is the end flag alone', async () => {
    const response = await proxyFetch('http://127.0.0.1:1/')
    expect(response.body).not.toBeNull()
    expect(await response.text()).toBe('')
    expect(shell.callsOf('http_fetch_read_body')).toHaveLength(1)
  })

  it.each([101, 103, 204, 205, 304])(
    'has a null body for status %i and never reads one',
    async (status) => {
      shell.http.respond = () => ({ status, body: 'ignored' })
      const response = await proxyFetch('http://127.0.0.1:1/')
      expect(response.status).toBe(status)
      expect(response.body).toBeNull()
      await settle()
      expect(shell.callsOf('http_fetch_read_body')).toHaveLength(0)
    },
  )

  it('errors the stream with the shell’s failure and cancels the body', async () => {
    shell.http.respond = () => ({ body: ['part', new Error('connection reset')] })
    const response = await proxyFetch('http://127.0.0.1:1/')
    const reader = response.body!.getReader()
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('part')
    await expect(reader.read()).rejects.toBe('connection reset')
    await settle()
    expect(shell.callsOf('http_fetch_cancel_body').map((c) => c.args)).toEqual([{ rid: 1000 }])
  })

  it.each([
    { label: 'no flag at all', chunk: [] },
    { label: 'an unknown flag', chunk: [65, 7] },
  ])('errors the stream on a chunk with $label', async ({ chunk }) => {
    shell.handle('http_fetch_read_body', () => chunk)
    const response = await proxyFetch('http://127.0.0.1:1/')
    await expect(response.text()).rejects.toBe('Invalid response body chunk')
    await settle()
    expect(shell.callsOf('http_fetch_cancel_body')).toHaveLength(1)
  })

  it('cancels the body when the consumer stops reading', async () => {
    shell.http.respond = () => ({ body: ['a', 'b', 'c'] })
    const response = await proxyFetch('http://127.0.0.1:1/')
    const reader = response.body!.getReader()
    await reader.read()
    await reader.cancel()
    await settle()
    expect(shell.callsOf('http_fetch_cancel_body').map((c) => c.args)).toEqual([{ rid: 1000 }])
    expect(shell.callsOf('http_fetch_read_body')).toHaveLength(1)
  })
})

describe('aborting', () => {
  it('fails before anything is sent when the signal is already aborted', async () => {
    const controller = new AbortController()
    controller.abort()
    await expect(proxyFetch('http://127.0.0.1:1/', { signal: controller.signal })).rejects.toBe(
      kRequestCancelled,
    )
    expect(shell.calls).toEqual([])
  })

  it('cancels the request when the abort comes while http_fetch is under way', async () => {
    const hold = shell.hold('http_fetch')
    const controller = new AbortController()
    const result = proxyFetch('http://127.0.0.1:1/', { signal: controller.signal })
    await hold.arrived
    controller.abort()
    hold.release()
    await expect(result).rejects.toBe(kRequestCancelled)
    await settle()
    expect(shell.commandNames()).toEqual(['http_fetch', 'http_fetch_cancel'])
    expect(shell.callsOf('http_fetch_cancel')[0].args).toEqual({ rid: 1 })
  })

  it('fails at once while waiting for the head, then drops the late body', async () => {
    const head = deferred<object>()
    shell.http.respond = () => head.promise
    const controller = new AbortController()
    const result = proxyFetch('http://127.0.0.1:1/', { signal: controller.signal })
    const failure = result.catch((e: unknown) => e)
    await settle()
    expect(shell.commandNames()).toEqual(['http_fetch', 'http_fetch_send'])
    controller.abort()
    expect(await failure).toBe(kRequestCancelled)
    await settle()
    expect(shell.callsOf('http_fetch_cancel')[0].args).toEqual({ rid: 1 })
    head.resolve({ body: 'late' })
    await settle()
    expect(shell.callsOf('http_fetch_cancel_body')[0].args).toEqual({ rid: 1000 })
    expect(shell.callsOf('http_fetch_read_body')).toHaveLength(0)
  })

  it('errors the body stream and cancels the body when aborted while reading', async () => {
    const chunk = deferred<string>()
    shell.http.respond = () => ({ body: ['first', () => chunk.promise] })
    const controller = new AbortController()
    const response = await proxyFetch('http://127.0.0.1:1/', { signal: controller.signal })
    const reader = response.body!.getReader()
    await reader.read()
    const pending = reader.read()
    await settle()
    controller.abort()
    await expect(pending).rejects.toBe(kRequestCancelled)
    chunk.resolve('second')
    await settle()
    expect(shell.callsOf('http_fetch_cancel_body').map((c) => c.args)).toEqual([{ rid: 1000 }])
    expect(shell.callsOf('http_fetch_cancel')).toHaveLength(0)
  })

  it('changes nothing once the body has ended', async () => {
    shell.http.respond = () => ({ body: 'done' })
    const controller = new AbortController()
    const response = await proxyFetch('http://127.0.0.1:1/', { signal: controller.signal })
    expect(await response.text()).toBe('done')
    controller.abort()
    await settle()
    expect(shell.callsOf('http_fetch_cancel')).toHaveLength(0)
    expect(shell.callsOf('http_fetch_cancel_body')).toHaveLength(0)
  })
})
