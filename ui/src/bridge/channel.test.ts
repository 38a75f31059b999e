import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { Channel } from './channel'
import { FakeShell } from '../test/fake_shell'

let shell: FakeShell
beforeEach(() => {
  shell = new FakeShell()
  shell.attach()
})
afterEach(() => FakeShell.detach())

type Frame = { index: number; message: string } | { index: number; end: true }
const msg = (index: number): Frame => ({ index, message: `m${index}` })
const end = (index: number): Frame => ({ index, end: true })

describe('Channel', () => {
  it.each([
    { label: 'in order', frames: [msg(0), msg(1), msg(2), end(3)] },
    { label: 'reversed', frames: [msg(2), msg(1), msg(0), end(3)] },
    { label: 'shuffled', frames: [msg(1), msg(0), msg(2), end(3)] },
    { label: 'end before the last messages', frames: [msg(0), end(3), msg(2), msg(1)] },
    { label: 'end first', frames: [end(3), msg(2), msg(0), msg(1)] },
    { label: 'with duplicates', frames: [msg(0), msg(0), msg(2), msg(1), msg(2), end(3)] },
  ])('delivers messages in index order: $label', ({ frames }) => {
    const delivered: string[] = []
    const channel = new Channel<string>((m) => delivered.push(m))
    frames.forEach((frame) => shell.push(channel.id, frame))
    expect(delivered).toEqual(['m0', 'm1', 'm2'])
    expect(channel.closed).toBe(true)
  })

  it('stays registered until every message before the end has been delivered', () => {
    const delivered: string[] = []
    const channel = new Channel<string>((m) => delivered.push(m))
    shell.push(channel.id, end(2))
    shell.push(channel.id, msg(1))
    expect(delivered).toEqual([])
    expect(channel.closed).toBe(false)
    shell.push(channel.id, msg(0))
    expect(delivered).toEqual(['m0', 'm1'])
    expect(channel.closed).toBe(true)
    // Unregistered: the shell can no longer reach it.
    shell.push(channel.id, msg(2))
    expect(delivered).toEqual(['m0', 'm1'])
  })

  it('closes at once on an end with index 0', () => {
    const channel = new Channel()
    shell.push(channel.id, end(0))
    expect(channel.closed).toBe(true)
  })

  it('ignores frames without a usable index', () => {
    const delivered: unknown[] = []
    const channel = new Channel((m) => delivered.push(m))
    for (const payload of [
      null,
      'x',
      { message: 1 },
      { index: -1, message: 1 },
      { index: 0.5, message: 1 },
      { index: 0 },
    ]) {
      shell.push(channel.id, payload)
    }
    shell.push(channel.id, { index: 0, message: 'ok' })
    expect(delivered).toEqual(['ok'])
  })

  it('travels to the shell as "__CHANNEL__:" and its id', async () => {
    shell.handle('update_download', () => null)
    const channel = new Channel()
    await shell.internals.invoke('update_download', { onEvent: channel })
    expect(shell.calls[0].args).toEqual({ onEvent: `__CHANNEL__:${channel.id}` })
    expect(JSON.stringify(channel)).toBe(`"__CHANNEL__:${channel.id}"`)
  })

  it('cannot be made outside the shell', () => {
    FakeShell.detach()
    expect(() => new Channel()).toThrow('Not running inside the shell')
  })
})
