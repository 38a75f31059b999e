import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  DEFAULT_LAYOUT,
  deskWidthAt,
  navigatorWidthAt,
  readLayout,
  workspaceColumns,
  type WorkspaceLayout,
} from './layout'
import { useStartupGate, type Auth } from './startup_gate'
import { isDark, nextThemeMode } from './theme'

describe('workspace columns', () => {
  const layout = (patch: Partial<WorkspaceLayout>) => ({ ...DEFAULT_LAYOUT, ...patch })

  const NAV = 'clamp(320px, 23vw, 480px)'
  const DESK = 'clamp(280px, 20vw, 380px)'
  it.each([
    ['defaults', {}, 1280, NAV, DESK],
    ['a stored 30 on a 2,000 px window is 600 px', { leftWidth: 30 }, 2000, '600px', DESK],
    ['a stored 70 is ignored', { leftWidth: 70 }, 2000, NAV, DESK],
    ['a stored 60 is still used, clamped to 760 px', { leftWidth: 60 }, 2000, '760px', DESK],
    ['a small stored width is clamped to 320 px', { leftWidth: 5 }, 2000, '320px', DESK],
    ['collapsed is the 60 px rail', { leftWidth: 30, leftCollapsed: true }, 2000, '60px', DESK],
    ['the desk clamps to 160 px', { rightWidth: 5 }, 2000, NAV, '160px'],
    ['the desk uses its stored width', { rightWidth: 20 }, 2000, NAV, '400px'],
    ['the desk ignores more than 60', { rightWidth: 61 }, 2000, NAV, DESK],
    ['the desk collapsed', { rightCollapsed: true }, 2000, NAV, '60px'],
  ] as const)('%s', (_, patch, windowWidth, left, right) => {
    expect(workspaceColumns(layout(patch), windowWidth)).toBe(
      `${left} 0px minmax(0, 1fr) 0px ${right}`,
    )
  })

  it.each([
    ['the navigator stops at 760 px', navigatorWidthAt(1000, 100, 2000), 38],
    ['the navigator stops at 320 px', navigatorWidthAt(150, 100, 2000), 16],
    ['the navigator follows the pointer', navigatorWidthAt(600, 100, 2000), 25],
    ['the desk stops at 560 px', deskWidthAt(100, 2000, 2000), 28],
    ['the desk stops at 160 px', deskWidthAt(1950, 2000, 2000), 8],
  ])('%s', (_, percent, expected) => {
    expect(percent).toBeCloseTo(expected, 10)
  })

  it.each([
    ['missing record', undefined, DEFAULT_LAYOUT, false],
    ['not an object', 'garbage', DEFAULT_LAYOUT, true],
    [
      'one bad field',
      { leftWidth: 'wide', rightCollapsed: true },
      { ...DEFAULT_LAYOUT, rightCollapsed: true },
      true,
    ],
    [
      'a good record',
      { leftWidth: 30, aiChatWidth: 400 },
      { ...DEFAULT_LAYOUT, leftWidth: 30, aiChatWidth: 400 },
      false,
    ],
  ])('reads a %s', (_, stored, expected, repaired) => {
    expect(readLayout(stored)).toEqual({ layout: expected, repaired })
  })
})

describe('theme', () => {
  it.each([
    ['light', false, false],
    ['light', true, false],
    ['dark', false, true],
    ['system', false, false],
    ['system', true, true],
  ] as const)('%s with a dark system %s → dark %s', (mode, systemDark, dark) => {
    expect(isDark(mode, systemDark)).toBe(dark)
  })

  it('cycles light → dark → system → light', () => {
    expect([nextThemeMode('light'), nextThemeMode('dark'), nextThemeMode('system')]).toEqual([
      'dark',
      'system',
      'light',
    ])
  })
})

describe('start-up gate', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const mount = () => {
    const hook = renderHook(({ auth }: { auth: Auth }) => useStartupGate(auth), {
      initialProps: { auth: 'checking' as Auth },
    })
    const at = (ms: number) => act(() => vi.advanceTimersByTime(ms))
    return { hook, at, view: () => hook.result.current }
  }

  it('keeps the splash until 3,450 ms although everything was ready at 300 ms, gone 240 ms later', () => {
    const { hook, at, view } = mount()
    at(200)
    hook.rerender({ auth: 'in' })
    expect(view()).toMatchObject({ screen: 'workspace', splash: true, leaving: false })
    at(100)
    act(() => view().workspaceReady())
    at(3449 - 300)
    expect(view()).toMatchObject({ splash: true, leaving: false })
    at(1)
    expect(view()).toMatchObject({ splash: true, leaving: true })
    at(239)
    expect(view().splash).toBe(true)
    at(1)
    expect(view().splash).toBe(false)
  })

  it('waits for the workspace past the minimum time', () => {
    const { hook, at, view } = mount()
    hook.rerender({ auth: 'in' })
    at(5000)
    expect(view()).toMatchObject({ splash: true, leaving: false })
    act(() => view().workspaceReady())
    expect(view().leaving).toBe(true)
  })

  it('shows the sign-in screen without the splash, and the full minimum again after signing in', () => {
    const { hook, at, view } = mount()
    hook.rerender({ auth: 'out' })
    expect(view()).toMatchObject({ screen: 'sign-in', splash: false })
    at(10_000)
    hook.rerender({ auth: 'in' })
    act(() => view().workspaceReady())
    at(3449)
    expect(view()).toMatchObject({ splash: true, leaving: false })
    at(1)
    expect(view().leaving).toBe(true)
  })
})
