import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import { installMatchMedia, setSystemDark, setWindowWidth } from '../../test/media'
import { RenderErrorBoundary } from './error_boundary'
import { Splash } from './splash'
import { ThemeControl, ThemeCycleButton, useAppliedTheme } from './theme_control'
import type { ThemeMode } from './theme'
import { DEFAULT_LAYOUT, type WorkspaceLayout } from './layout'
import { WorkspaceFrame } from './workspace_frame'

// jsdom has no PointerEvent; a MouseEvent with a pointer id carries button and clientX.
class TestPointerEvent extends MouseEvent {
  pointerId: number
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init)
    this.pointerId = init.pointerId ?? 0
  }
}
window.PointerEvent ??= TestPointerEvent as unknown as typeof PointerEvent

beforeEach(() => installMatchMedia())
afterEach(() => {
  cleanup()
  document.documentElement.className = ''
})

function withLocale(children: React.ReactNode, language: 'en' | 'de' = 'en') {
  const i18n = new I18n(buildCatalogs())
  const view = render(<LocaleProvider i18n={i18n}>{children}</LocaleProvider>)
  act(() => i18n.activate(language))
  return view
}

describe('splash', () => {
  it('is a status labelled in the active language', () => {
    withLocale(<Splash leaving={false} />, 'de')
    expect(screen.getByRole('status', { name: 'Wrendle wird geöffnet' })).toBeTruthy()
    expect(screen.getByText('In Ruhe schreiben')).toBeTruthy()
  })
})

describe('render-error boundary', () => {
  it('replaces a failing view, and "Try again" draws it again', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    let fail = true
    function Fragile() {
      if (fail) throw new Error('the card list broke')
      return <p>drawn</p>
    }
    render(
      <RenderErrorBoundary>
        <Fragile />
      </RenderErrorBoundary>,
    )
    expect(screen.getByRole('heading').textContent).toBe('Something in the app stopped drawing.')
    expect(screen.getByText('the card list broke')).toBeTruthy()
    expect(error.mock.calls.some((call) => call[0] === 'Wrendle crashed while rendering')).toBe(
      true,
    )
    fail = false
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }))
    expect(screen.getByText('drawn')).toBeTruthy()
  })
})

describe('theme', () => {
  function Themed() {
    const [mode, setMode] = useState<ThemeMode>('light')
    useAppliedTheme(mode)
    return (
      <>
        <ThemeControl mode={mode} onChange={setMode} />
        <ThemeCycleButton mode={mode} onChange={setMode} />
      </>
    )
  }

  it('applies the chosen mode, and follows the system live in system mode', () => {
    withLocale(<Themed />)
    const root = document.documentElement
    expect(root.classList.contains('dark')).toBe(false)
    fireEvent.click(screen.getByRole('button', { name: 'Dark mode' }))
    expect(root.classList.contains('dark')).toBe(true)
    expect(root.style.colorScheme).toBe('dark')
    fireEvent.click(screen.getByRole('button', { name: 'System theme' }))
    expect(root.classList.contains('dark')).toBe(false)
    act(() => setSystemDark(true))
    expect(root.classList.contains('dark')).toBe(true)
    expect(screen.getByRole('button', { name: 'System theme' }).getAttribute('aria-pressed')).toBe(
      'true',
    )
  })

  it('the narrow button names the current and the next mode in English names', () => {
    withLocale(<Themed />, 'de')
    const cycle = screen.getByRole('button', { name: 'Design: Light. Zu Dark wechseln' })
    fireEvent.click(cycle)
    expect(screen.getByRole('button', { name: 'Design: Dark. Zu System wechseln' })).toBeTruthy()
  })
})

describe('workspace frame', () => {
  function Framed({ initial = DEFAULT_LAYOUT }: { initial?: WorkspaceLayout }) {
    const [layout, setLayout] = useState(initial)
    const [focus, setFocus] = useState(true)
    return (
      <>
        <WorkspaceFrame
          layout={layout}
          onLayoutChange={setLayout}
          themeMode="light"
          onThemeChange={() => {}}
          focusMode={focus}
          onExitFocus={() => setFocus(false)}
          navigator={<p>navigator</p>}
          content={<p>content</p>}
          desk={<p>desk</p>}
        />
        <output data-testid="layout">{JSON.stringify(layout)}</output>
      </>
    )
  }
  const stored = () => JSON.parse(screen.getByTestId('layout').textContent ?? '') as WorkspaceLayout

  it.each([
    [767, 'narrow', false],
    [768, 'grid', true],
  ])('at %d px shows the %s layout', (width, _, grid) => {
    setWindowWidth(width)
    const { container } = withLocale(<Framed />)
    expect(container.querySelector('.wrendle-workspace') !== null).toBe(grid)
    expect(container.querySelector('.wrendle-narrow') !== null).toBe(!grid)
  })

  it('crosses to the narrow layout live, with the navigator in a sheet', () => {
    setWindowWidth(1280)
    withLocale(<Framed />)
    act(() => setWindowWidth(700))
    fireEvent.click(screen.getByRole('button', { name: 'Projects' }))
    expect(screen.getByRole('dialog', { name: 'Projects and documents' }).textContent).toBe(
      'navigator',
    )
  })

  it('stops a navigator drag at 760 px and stores that width as percent of the window', () => {
    setWindowWidth(2000)
    const { container } = withLocale(<Framed />)
    fireEvent.keyDown(window, { key: 'Escape' }) // leaves focus mode; handles are inactive in it
    const grid = container.querySelector('.wrendle-workspace') as HTMLElement
    grid.getBoundingClientRect = () => ({ left: 0, right: 2000 }) as DOMRect
    const handle = screen.getByTestId('resize-left')
    fireEvent.pointerDown(handle, { button: 0, pointerId: 1 })
    fireEvent.pointerMove(handle, { clientX: 1200, pointerId: 1 })
    fireEvent.pointerUp(handle, { pointerId: 1 })
    expect(stored().leftWidth).toBeCloseTo(38, 10)
    expect(grid.style.getPropertyValue('--wrendle-workspace-columns')).toMatch(/^760px 0px/)
  })

  it('in focus mode the handles are inactive and Escape leaves', () => {
    setWindowWidth(2000)
    const { container } = withLocale(<Framed />)
    expect(container.querySelector('.wrendle-focus-panel')).not.toBeNull()
    fireEvent.pointerDown(screen.getByTestId('resize-left'), { button: 0, pointerId: 1 })
    fireEvent.pointerMove(screen.getByTestId('resize-left'), { clientX: 500, pointerId: 1 })
    expect(stored().leftWidth).toBeNull()
    fireEvent.keyDown(window, { key: 'Escape' })
    expect(container.querySelector('.wrendle-focus-panel')).toBeNull()
  })

  it('collapses the desk to its rail and expands it again', () => {
    setWindowWidth(1280)
    withLocale(<Framed />)
    fireEvent.click(screen.getByRole('button', { name: 'Collapse Editorial Desk' }))
    expect(stored().rightCollapsed).toBe(true)
    expect(screen.queryByText('desk')).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Expand Editorial Desk' }))
    expect(screen.getByText('desk')).toBeTruthy()
  })
})
