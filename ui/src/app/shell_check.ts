import { errorText, isInsideShell, proxyFetch } from '../bridge'

/** The answer shown when the page is opened in a plain browser. */
export const kNotInsideShell = 'Not running inside the shell'

/**
 * Asks the page's own origin for `/` through the shell's HTTP client and describes the answer
 * as "HTTP <status>", or the failure's text.
 */
export async function checkShell(): Promise<string> {
  if (!isInsideShell()) return kNotInsideShell
  try {
    const response = await proxyFetch(`${location.origin}/`)
    // The body is not needed; release it in the shell.
    await response.body?.cancel()
    return `HTTP ${response.status}`
  } catch (error) {
    return errorText(error)
  }
}
