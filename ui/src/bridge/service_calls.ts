import { proxyServiceFetch } from './proxy_fetch'
import { detectShell, errorText } from './shell'

// Relative service calls: inside the shell the page's own origin is the asset server, which
// has no /api/v1/. Code that fetches `/api/v1/...` (the assistant's streams, later views) is
// sent through the shell instead, where the core adds the service's origin and the author's
// bearer token. Every other fetch is the page's own.

const kServicePrefix = '/api/v1/'
// The shell reports a refusal as "<kind>: <message>"; the missing session is the page's to
// show, in the words the views expect.
const kNotSignedIn = 'refused: Not signed in: '

/** The path and query of a relative service call, or null when `url` is anything else. */
export function servicePath(url: URL, pageOrigin: string): string | null {
  if (url.origin !== pageOrigin || !url.pathname.startsWith(kServicePrefix)) return null
  return url.pathname + url.search
}

/**
 * Replaces `win.fetch` so that calls to the page's own `/api/v1/` reach the service. Does
 * nothing outside the shell. Returns a function that puts the page's fetch back.
 */
export function installServiceCalls(win: Window & typeof globalThis = window): () => void {
  if (!detectShell(win)) return () => {}
  const pageFetch = win.fetch
  const serviceFetch: typeof fetch = async (input, init) => {
    const target = input instanceof Request ? input.url : String(input)
    const path = servicePath(new URL(target, win.location.href), win.location.origin)
    if (path === null) return pageFetch.call(win, input, init)
    try {
      return await proxyServiceFetch(path, input, init)
    } catch (error) {
      const text = errorText(error)
      throw text.startsWith(kNotSignedIn) ? text.slice('refused: '.length) : text
    }
  }
  win.fetch = serviceFetch
  return () => {
    if (win.fetch === serviceFetch) win.fetch = pageFetch
  }
}
