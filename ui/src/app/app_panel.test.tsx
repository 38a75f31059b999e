import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { FakeShell } from '../test/fake_shell'
import { startPage } from '../test/inside_shell'

afterEach(() => {
  cleanup()
  FakeShell.detach()
})

const app = { name: 'Wrendle', version: '0.1.1', generation: 1, pings: 0 }

// A core that answers app.ping only after pushing the patch that reflects it.
function fakeCore(shell: FakeShell, answer: (pings: number) => unknown = (n) => n) {
  let seq = 0
  let pings = 0
  shell.handle('ui.attach', () => ({ gen: 1, seq, stores: { app } }))
  shell.handle('app.ping', (args: { gen: number }) => {
    expect(args.gen).toBe(1)
    pings += 1
    seq += 1
    shell.internals.receive(
      JSON.stringify({
        ui: {
          kind: 'patch',
          gen: 1,
          seq,
          store: 'app',
          ops: [{ op: 'set', key: 'pings', value: pings }],
        },
      }),
    )
    return { seq, result: answer(pings) }
  })
}

async function renderPanel(setUp: (shell: FakeShell) => void) {
  const { shell, modules } = await startPage(true, async () => ({
    panel: await import('./app_panel'),
    protocol: await import('../protocol'),
  }))
  setUp(shell!)
  await act(async () => {
    modules.protocol.startProtocol()
  })
  render(<modules.panel.AppPanel />)
  return shell!
}

describe('AppPanel', () => {
  it('shows the app store and counts pings through the core', async () => {
    await renderPanel((shell) => fakeCore(shell))
    expect(screen.getByTestId('app-store').textContent).toContain(
      'Wrendle 0.1.1 · page generation 1',
    )
    expect(screen.getByTestId('ping-count').textContent).toBe('0')
    for (const expected of ['1', '2']) {
      await act(async () => {
        fireEvent.click(screen.getByTestId('ping'))
      })
      expect(screen.getByTestId('ping-count').textContent).toBe(expected)
    }
  })

  it('shows the core’s error', async () => {
    await renderPanel((shell) => {
      fakeCore(shell)
      shell.handle('app.ping', () => {
        throw 'stale page generation'
      })
    })
    await act(async () => {
      fireEvent.click(screen.getByTestId('ping'))
    })
    expect(screen.getByRole('alert').textContent).toBe('stale page generation')
  })

  it('renders nothing before the core has published the store', async () => {
    const { modules } = await startPage(false, () => import('./app_panel'))
    const { container } = render(<modules.AppPanel />)
    expect(container.innerHTML).toBe('')
  })
})
