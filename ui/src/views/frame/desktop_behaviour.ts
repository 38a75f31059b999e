// What makes the page behave like a desktop window inside the shell: links to elsewhere and new
// windows open in the system browser, the system context menu only where text is typed, and
// the boot diagnostics with their storage probe.
import { invokeCommand, kLogInfo, kLogWarn, logToShell } from '../../bridge'

export type OpenUrl = (url: string) => Promise<unknown>

export const openInBrowser: OpenUrl = (url) => invokeCommand('open_url', { url })

interface LinkOptions {
  /** Where same-origin links meant for a new window open: the service's website. */
  serviceOrigin: string
  openUrl?: OpenUrl
  insideShell: boolean
}

function reportOpenFailure(url: string, error: unknown, insideShell: boolean) {
  if (insideShell) {
    const message = error instanceof Error ? error.message : String(error)
    void logToShell(kLogWarn, `could not open ${url} — ${message}`)
  } else {
    console.warn(`could not open ${url}`)
  }
}

/** Installs the link and new-window handling; returns a function that removes it. */
export function installLinkHandling(
  win: Window,
  { serviceOrigin, openUrl = openInBrowser, insideShell }: LinkOptions,
) {
  const open = (url: string) => {
    openUrl(url).catch((error: unknown) => reportOpenFailure(url, error, insideShell))
  }

  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return
    const anchor = event.target instanceof Element ? event.target.closest('a[href]') : null
    const href = anchor?.getAttribute('href')
    if (!anchor || !href || href.startsWith('#')) return
    let url: URL
    try {
      url = new URL(href, win.location.href)
    } catch {
      return
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return
    const external = url.origin !== win.location.origin
    if (!external && anchor.getAttribute('target') !== '_blank') return
    event.preventDefault()
    open(external ? url.href : `${serviceOrigin}${url.pathname}${url.search}`)
  }

  const pageOpen = win.open
  win.open = ((url?: string | URL, ...rest: unknown[]) => {
    const text = url === undefined ? '' : String(url)
    if (/^https?:/i.test(text)) {
      open(text)
      return null
    }
    return (pageOpen as (...args: unknown[]) => Window | null).call(win, url, ...rest)
  }) as typeof win.open

  win.document.addEventListener('click', onClick, true)
  return () => {
    win.document.removeEventListener('click', onClick, true)
    win.open = pageOpen
  }
}

/** Whether the system context menu may show for a right click on `target`. */
export function allowsSystemContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false
  const field = target.closest('input, textarea')
  if (!field) return false
  if (field instanceof HTMLTextAreaElement) return true
  const type = (field as HTMLInputElement).type
  return ['text', 'search', 'email', 'url', 'tel', 'password', 'number'].includes(type)
}

/** Suppresses the system context menu except inside text fields; the editor has its own. */
export function installContextMenuRule(doc: Document) {
  const onContextMenu = (event: MouseEvent) => {
    if (!allowsSystemContextMenu(event.target)) event.preventDefault()
  }
  doc.addEventListener('contextmenu', onContextMenu)
  return () => doc.removeEventListener('contextmenu', onContextMenu)
}

export interface ProbeIdentity {
  loaded: boolean
  userId: string | null
  sessionId: string | null
}

/** One run of the storage probe: writes a cookie and a local-storage key and reads them back. */
export function storageProbeLine(
  doc: Document,
  storage: Storage | null,
  identity: ProbeIdentity,
): string {
  doc.cookie = 'wrendle_probe=1; path=/'
  const cookies = doc.cookie.split(';').some((part) => part.trim() === 'wrendle_probe=1')
  let localStorageWorks = false
  try {
    storage?.setItem('wrendle_probe', '1')
    localStorageWorks = storage?.getItem('wrendle_probe') === '1'
  } catch {
    localStorageWorks = false
  }
  const cookieCount = doc.cookie === '' ? 0 : doc.cookie.split(';').length
  return (
    `clerk=${identity.loaded} user=${identity.userId ?? 'none'} session=${identity.sessionId ?? 'none'} ` +
    `cookies=${cookies} localStorage=${localStorageWorks} cookieCount=${cookieCount}`
  )
}

/**
 * The boot line, then inside the shell a storage probe every 5 s for the life of the page.
 * `identity` reads the signed-in user at each probe.
 */
export function startBootDiagnostics(
  win: Window,
  environment: string,
  insideShell: boolean,
  identity: () => ProbeIdentity,
) {
  const line = `boot: environment=${environment} origin=${win.location.origin} protocol=${win.location.protocol} shell=${insideShell}`
  if (!insideShell) {
    console.info(line)
    return
  }
  void logToShell(kLogInfo, line)
  win.setInterval(() => {
    let storage: Storage | null = null
    try {
      storage = win.localStorage
    } catch {
      storage = null
    }
    void logToShell(kLogInfo, storageProbeLine(win.document, storage, identity()))
  }, 5000)
}

/** The shortest time between two refreshes on return. */
export const kRefreshOnReturnMs = 5000

/**
 * Refresh on return: when the window gains focus or the page becomes visible (not when it is
 * hidden), and at least 5,000 ms have passed since the last such refresh, calls `refresh`.
 * Returns a function that removes the listeners.
 */
export function installRefreshOnReturn(
  win: Window,
  doc: Document,
  refresh: () => void,
  now: () => number = () => performance.now(),
): () => void {
  let last: number | null = null
  const maybeRefresh = () => {
    const t = now()
    if (last !== null && t - last < kRefreshOnReturnMs) return
    last = t
    refresh()
  }
  const onVisibility = () => {
    if (doc.visibilityState === 'visible') maybeRefresh()
  }
  win.addEventListener('focus', maybeRefresh)
  doc.addEventListener('visibilitychange', onVisibility)
  return () => {
    win.removeEventListener('focus', maybeRefresh)
    doc.removeEventListener('visibilitychange', onVisibility)
  }
}
