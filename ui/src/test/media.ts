// jsdom has no matchMedia. This one answers width queries from window.innerWidth and the dark
// scheme from a switch, and tells listeners when either changes.
const listeners = new Set<() => void>()
let systemDark = false

function matches(query: string): boolean {
  const min = /\(min-width:\s*(\d+)px\)/.exec(query)
  if (min) return window.innerWidth >= Number(min[1])
  if (query.includes('prefers-color-scheme: dark')) return systemDark
  return false
}

export function installMatchMedia() {
  systemDark = false
  listeners.clear()
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return matches(query)
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  })) as unknown as typeof window.matchMedia
}

export function setSystemDark(dark: boolean) {
  systemDark = dark
  for (const listener of [...listeners]) listener()
}

export function setWindowWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width })
  window.dispatchEvent(new Event('resize'))
  for (const listener of [...listeners]) listener()
}
