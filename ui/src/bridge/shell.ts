// The page's view of the shell: detection and command calls.

/** A callback the shell can address by id (see `transformCallback`). */
export type ShellCallback = (payload: unknown) => void

/** Labels of the window and web view the page runs in. */
export interface ShellMetadata {
  currentWindow: { label: string }
  currentWebview: { windowLabel: string; label: string }
  /** Operating system of the shell: "linux" or "macos". */
  platform?: string
  /** True while a WebDriver session drives the window (end-to-end tests). */
  automation?: boolean
}

/** The object the shell injects before any page script runs. */
export interface ShellInternals {
  /** Sends a command; resolves with its JSON result, rejects with its error string. */
  invoke(cmd: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>
  /** Registers `fn` so the shell can call it; a once-callback is removed after its first call. */
  transformCallback(fn: ShellCallback, once?: boolean): number
  unregisterCallback(id: number): void
  readonly metadata: ShellMetadata
  /** Entry point of the shell's pushes: one JSON text per call. */
  receive(text: string): void
  /** Receiver of the UI protocol's stream; messages are dropped while it is unset. */
  onUi: ((message: unknown) => void) | null
}

declare global {
  interface Window {
    __SHELL_INTERNALS__?: ShellInternals
  }
}

/** The error every command fails with when the page is not inside the shell. */
export const kNotInShell = 'Not running inside the shell'

/** Whether `win` carries the shell's bridge object. */
export function detectShell(win: Window): boolean {
  return '__SHELL_INTERNALS__' in win && win.__SHELL_INTERNALS__ != null
}

// Decided once, when the page's script starts; a reload starts the script again.
const insideShell = typeof window !== 'undefined' && detectShell(window)

/** True when the page runs inside the desktop shell. Does not change during a page's life. */
export function isInsideShell(): boolean {
  return insideShell
}

/** The bridge object, or null outside the shell. */
export function shellInternals(): ShellInternals | null {
  return typeof window !== 'undefined' ? (window.__SHELL_INTERNALS__ ?? null) : null
}

/** Turns anything thrown across the bridge into the error string callers see. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  if (error && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message
  }
  return String(error)
}

/**
 * Calls the shell command `name` with `args`. Resolves with the command's JSON result and
 * rejects with its error, a plain string.
 */
export function invokeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const internals = shellInternals()
  if (!internals) return Promise.reject(kNotInShell)
  return internals.invoke(name, args) as Promise<T>
}
