import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { FakeShell } from '../test/fake_shell'
import { startPage } from '../test/inside_shell'

afterEach(() => {
  cleanup()
  FakeShell.detach()
})

async function clickCheck(inside: boolean, setUp: (shell: FakeShell) => void = () => {}) {
  const { shell, modules } = await startPage(inside, () => import('./start_screen'))
  if (shell) setUp(shell)
  render(<modules.StartScreen />)
  expect(screen.getByRole('heading').textContent).toBe('Wrendle')
  await act(async () => {
    fireEvent.click(screen.getByTestId('shell-check'))
  })
  return { shell, result: screen.getByTestId('shell-check-result').textContent }
}

describe('Check the shell', () => {
  it('reports the status of the page origin fetched through the shell', async () => {
    const { shell, result } = await clickCheck(true)
    expect(result).toBe('HTTP 200')
    expect(shell!.http.requests.map((r) => r.url)).toEqual([`${location.origin}/`])
  })

  it('shows the shell’s error', async () => {
    const { result } = await clickCheck(true, (shell) =>
      shell.handle('http_fetch', () => {
        throw 'command http_fetch not allowed'
      }),
    )
    expect(result).toBe('command http_fetch not allowed')
  })

  it('says so outside the shell', async () => {
    const { result } = await clickCheck(false)
    expect(result).toBe('Not running inside the shell')
  })
})
