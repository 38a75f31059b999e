import { act, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import { RenderErrorBoundary } from './error_boundary'
import { Splash } from './splash'
import { ThemeControl, ThemeCycleButton, useAppliedTheme } from './theme_control'
import type { ThemeMode } from './theme'

// jsdom has no matchMedia: one switchable "system" preference.
let systemDark = false
const listeners = new Set<() => void>()
function setSystemDark(dark: boolean) {
  systemDark = dark
  for (const listener of listeners) listener()
}

beforeEach(() => {
  systemDark = false
  window.matchMedia = ((query: string) => ({
    get matches() {
      return query.includes('dark') && systemDark
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  })) as unknown as typeof window.matchMedia
})
afterEach(() => {
  listeners.clear()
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
