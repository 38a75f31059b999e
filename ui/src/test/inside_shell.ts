import { vi } from 'vitest'
import { FakeShell } from './fake_shell'

/**
 * Loads `load`'s modules afresh as a page started inside (with a FakeShell) or outside the
 * shell, since the page decides that once, when its script starts.
 */
export async function startPage<T>(
  inside: boolean,
  load: () => Promise<T>,
  platform = 'linux',
): Promise<{ shell: FakeShell | null; modules: T }> {
  FakeShell.detach()
  const shell = inside ? new FakeShell(platform) : null
  shell?.attach()
  vi.resetModules()
  return { shell, modules: await load() }
}
