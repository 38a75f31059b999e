// What end-to-end tests reach in the page while a WebDriver session drives the window: how the
// document looked when the first script ran, the shell check (a request through the shell's HTTP
// client), the stores as the page holds them, and intents. Installed only under automation, so
// the product never carries it.
import { shellInternals } from '../bridge'
import { readStore, sendIntent } from '../protocol'
import { checkShell } from './shell_check'

export interface TestHook {
  /** The document as the page's first script found it, before the first render. */
  firstScript: { dark: boolean; background: string }
  checkShell: () => Promise<string>
  store: (name: string) => unknown
  intent: (name: string, args?: Record<string, unknown>) => Promise<unknown>
}

declare global {
  interface Window {
    __WRENDLE_TEST__?: TestHook
  }
}

/** Installs `window.__WRENDLE_TEST__` when the shell says automation drives the window. */
export function installTestHook(win: Window = window) {
  if (shellInternals()?.metadata.automation !== true) return
  const doc = win.document
  win.__WRENDLE_TEST__ = Object.freeze({
    firstScript: {
      dark: doc.documentElement.classList.contains('dark'),
      background: doc.body ? win.getComputedStyle(doc.body).backgroundColor : '',
    },
    checkShell,
    store: (name: string) => readStore(name),
    intent: (name: string, args?: Record<string, unknown>) => sendIntent(name, args),
  })
}
