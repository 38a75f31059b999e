import { act, cleanup, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { FakeShell } from '../test/fake_shell'
import { startPage } from '../test/inside_shell'

type Modules = typeof import('./index')

afterEach(() => {
  cleanup()
  FakeShell.detach()
})

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

function Pings({ modules }: { modules: Modules }) {
  const app = modules.useStoreValue<{ pings: number }>('app')
  return <p data-testid="pings">{app === undefined ? 'none' : String(app.pings)}</p>
}

describe('outside the shell', () => {
  it('starts nothing, has no stores and refuses intents', async () => {
    const { modules } = await startPage(false, () => import('./index'))
    const stop = modules.startProtocol()
    render(<Pings modules={modules} />)
    expect(screen.getByTestId('pings').textContent).toBe('none')
    await expect(modules.sendIntent('app.ping')).rejects.toBe('Not running inside the shell')
    stop()
  })
})

describe('inside the shell', () => {
  it('renders a store and re-renders on its patches', async () => {
    const { shell, modules } = await startPage(true, () => import('./index'))
    shell!.handle('ui.attach', () => ({ gen: 3, seq: 7, stores: { app: { pings: 0 } } }))
    shell!.handle('app.ping', (args) => {
      expect(args).toEqual({ gen: 3 })
      shell!.internals.receive(
        JSON.stringify({
          ui: {
            kind: 'patch',
            gen: 3,
            seq: 8,
            store: 'app',
            ops: [{ op: 'set', key: 'pings', value: 1 }],
          },
        }),
      )
      return { seq: 8, result: 1 }
    })
    render(<Pings modules={modules} />)
    expect(screen.getByTestId('pings').textContent).toBe('none')

    let stop = () => {}
    await act(async () => {
      stop = modules.startProtocol()
      await flush()
    })
    expect(screen.getByTestId('pings').textContent).toBe('0')

    let result: unknown
    await act(async () => {
      result = await modules.sendIntent('app.ping')
    })
    expect(result).toBe(1)
    expect(screen.getByTestId('pings').textContent).toBe('1')

    act(() => stop())
    expect(screen.getByTestId('pings').textContent).toBe('none')
    expect(shell!.internals.onUi).toBeNull()
  })

  it('holds an intent sent before the first snapshot until the page is attached', async () => {
    const { shell, modules } = await startPage(true, () => import('./index'))
    const attach = shell!.hold('ui.attach')
    shell!.handle('ui.attach', () => ({ gen: 1, seq: 0, stores: {} }))
    shell!.handle('test.echo', (args) => ({ seq: 0, result: args }))
    const stop = modules.startProtocol()
    const answer = modules.sendIntent('test.echo', { v: 1 })
    await attach.arrived
    expect(shell!.commandNames()).toEqual(['ui.attach'])
    attach.release()
    await expect(answer).resolves.toEqual({ v: 1, gen: 1 })
    stop()
  })

  it('fails intents when it cannot attach', async () => {
    const { shell, modules } = await startPage(true, () => import('./index'))
    shell!.handle('ui.attach', () => {
      throw 'stale page generation'
    })
    const stop = modules.startProtocol()
    await expect(modules.sendIntent('app.ping')).rejects.toBe('stale page generation')
    stop()
  })
})
