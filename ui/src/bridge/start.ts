import { installDragRegions } from './drag_region'
import { installServiceCalls } from './service_calls'
import { isInsideShell, shellInternals } from './shell'

export type ShellPlatform = 'macos' | 'linux' | 'other'

/**
 * The operating system under the page: the shell's own word when it gives one, otherwise what
 * the browser reports.
 */
export function shellPlatform(nav: Navigator = navigator): ShellPlatform {
  const told = shellInternals()?.metadata.platform
  const source = typeof told === 'string' && told !== '' ? told : `${nav.platform} ${nav.userAgent}`
  if (/mac/i.test(source)) return 'macos'
  if (/linux|x11|bsd/i.test(source)) return 'linux'
  return 'other'
}

/**
 * The shell-only part of the page's start-up: marks the document element `wrendle-native` with
 * a `wrendle-platform-*` class (the style sheet reserves room for the window buttons from
 * them), installs the drag regions and sends the page's relative `/api/v1/` calls to the
 * service through the shell. Does nothing outside the shell. Returns a function that
 * undoes it.
 */
export function startShellIntegration(doc: Document = document): () => void {
  if (!isInsideShell()) return () => {}
  const platform = shellPlatform()
  const classes = ['wrendle-native', `wrendle-platform-${platform}`]
  doc.documentElement.classList.add(...classes)
  const removeDragRegions = installDragRegions(doc, {
    platform: platform === 'macos' ? 'macos' : 'other',
  })
  const removeServiceCalls = installServiceCalls(doc.defaultView ?? window)
  return () => {
    removeServiceCalls()
    removeDragRegions()
    doc.documentElement.classList.remove(...classes)
  }
}
