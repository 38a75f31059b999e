import { afterEach, describe, expect, it } from 'vitest'
import { frameLocation } from './log'
import { FakeShell } from '../test/fake_shell'
import { startPage } from '../test/inside_shell'

afterEach(() => FakeShell.detach())

const kChromiumStack = `Error
    at logToShell (http://127.0.0.1:5173/assets/index-a1.js:10:20)
    at restore (http://127.0.0.1:5173/assets/index-a1.js:200:7)
    at http://127.0.0.1:5173/assets/index-a1.js:300:9`

const kWebKitStack = `logToShell@http://127.0.0.1:5173/assets/index-a1.js:10:20
restore@http://127.0.0.1:5173/assets/index-a1.js:200:7
@http://127.0.0.1:5173/assets/index-a1.js:300:9
global code@http://127.0.0.1:5173/assets/index-a1.js:400:1`

describe('frameLocation', () => {
  it.each([
    {
      label: 'Chromium, named',
      stack: kChromiumStack,
      depth: 1,
      location: 'restore@http://127.0.0.1:5173/assets/index-a1.js:200:7',
    },
    {
      label: 'Chromium, anonymous',
      stack: kChromiumStack,
      depth: 2,
      location: 'http://127.0.0.1:5173/assets/index-a1.js:300:9',
    },
    {
      label: 'WebKit, named',
      stack: kWebKitStack,
      depth: 1,
      location: 'restore@http://127.0.0.1:5173/assets/index-a1.js:200:7',
    },
    {
      label: 'WebKit, anonymous',
      stack: kWebKitStack,
      depth: 2,
      location: 'http://127.0.0.1:5173/assets/index-a1.js:300:9',
    },
    {
      label: 'WebKit, name with a space',
      stack: kWebKitStack,
      depth: 3,
      location: 'global code@http://127.0.0.1:5173/assets/index-a1.js:400:1',
    },
    { label: 'too deep', stack: kChromiumStack, depth: 5, location: undefined },
    { label: 'no frames', stack: 'Error: x', depth: 1, location: undefined },
    { label: 'no stack', stack: undefined, depth: 1, location: undefined },
  ])('$label', ({ stack, depth, location }) => {
    expect(frameLocation(stack, depth)).toBe(location)
  })
})

describe('logToShell', () => {
  it('sends a LogRecord with the caller’s location', async () => {
    const { shell, modules } = await startPage(true, () => import('./log'))
    shell!.handle('write_log', () => null)
    await modules.logToShell(modules.kLogWarn, 'session: refresh failed')
    expect(shell!.callsOf('write_log')).toHaveLength(1)
    const record = shell!.callsOf('write_log')[0].args
    expect(Object.keys(record).sort()).toEqual(['level', 'location', 'message'])
    expect(record).toMatchObject({ level: 4, message: 'session: refresh failed' })
    expect(record.location).toMatch(/log\.test\.ts:\d+:\d+$/)
  })

  it('swallows a failing write', async () => {
    const { shell, modules } = await startPage(true, () => import('./log'))
    shell!.handle('write_log', () => {
      throw 'log closed'
    })
    await expect(modules.logToShell(modules.kLogInfo, 'x')).resolves.toBeUndefined()
    expect(shell!.commandNames()).toEqual(['write_log'])
  })

  it('writes nothing outside the shell', async () => {
    const { modules } = await startPage(false, () => import('./log'))
    const spy = new FakeShell()
    // Appearing after start-up does not make the page an inside-shell page.
    spy.attach()
    await modules.logToShell(modules.kLogInfo, 'x')
    expect(spy.calls).toEqual([])
  })
})
