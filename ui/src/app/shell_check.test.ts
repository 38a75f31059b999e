import { afterEach, describe, expect, it } from 'vitest'
import { FakeShell } from '../test/fake_shell'
import { startPage } from '../test/inside_shell'

afterEach(() => FakeShell.detach())

describe('the shell check', () => {
  const cases: [string, boolean, ((shell: FakeShell) => void) | null, string][] = [
    ['the page origin fetched through the shell', true, null, 'HTTP 200'],
    [
      'the shell’s error',
      true,
      (shell) =>
        shell.handle('http_fetch', () => {
          throw 'command http_fetch not allowed'
        }),
      'command http_fetch not allowed',
    ],
    ['outside the shell', false, null, 'Not running inside the shell'],
  ]
  it.each(cases)('%s', async (_, inside, setUp, expected) => {
    const { shell, modules } = await startPage(inside, () => import('./shell_check'))
    if (shell && setUp) setUp(shell)
    expect(await modules.checkShell()).toBe(expected)
    if (shell && !setUp) {
      expect(shell.http.requests.map((r) => r.url)).toEqual([`${location.origin}/`])
    }
  })
})
