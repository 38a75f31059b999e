import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import type { EditorStore, SaveStatusStore } from '../../protocol/stores'
import { OfflineBadge } from '../navigator/header_status'
import { editorStore } from './fixtures'
import { activityAfter, ActivityBar, kActivityFlashMs, PresenceBadge } from './header_items'

afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

const i18n = new I18n(buildCatalogs())
const withLocale = (children: ReactNode) => <LocaleProvider i18n={i18n}>{children}</LocaleProvider>

const report = (status: SaveStatusStore['status'], quiet = false): SaveStatusStore => ({
  status,
  scope: 'document',
  message: null,
  quiet,
})

describe('the activity bar', () => {
  it.each([
    ['open saving shows it moving', report('saving'), 'hidden', 'saving'],
    ['open saved flashes', report('saved'), 'saving', 'saved'],
    ['open error flashes', report('error'), 'saving', 'error'],
    ['quiet saving leaves it', report('saving', true), 'saving', 'saving'],
    ['quiet saving leaves it hidden', report('saving', true), 'hidden', 'hidden'],
    ['quiet saved hides it at once', report('saved', true), 'saving', 'hidden'],
    ['quiet error hides it at once', report('error', true), 'saving', 'hidden'],
  ] as const)('%s', (_label, next, shown, after) => {
    expect(activityAfter(next, shown)).toBe(after)
  })

  it('moves until the next report, then flashes for 900 ms', () => {
    vi.useFakeTimers()
    const view = render(<ActivityBar saveStatus={report('saved')} />)
    // The status found on arrival ("Ready") does not flash.
    expect(screen.queryByTestId('activity-bar')).toBeNull()
    view.rerender(<ActivityBar saveStatus={report('saving')} />)
    act(() => void vi.advanceTimersByTime(5000))
    expect(screen.getByTestId('activity-bar').className).toBe(
      'wrendle-activity-bar wrendle-activity-saving',
    )
    view.rerender(<ActivityBar saveStatus={report('error')} />)
    expect(screen.getByTestId('activity-bar').className).toContain('wrendle-activity-error')
    act(() => void vi.advanceTimersByTime(kActivityFlashMs - 1))
    expect(screen.queryByTestId('activity-bar')).not.toBeNull()
    act(() => void vi.advanceTimersByTime(1))
    expect(screen.queryByTestId('activity-bar')).toBeNull()
  })
})

describe('the presence badge', () => {
  const editor = (presence: EditorStore['presence']) => editorStore({ presence })

  it.each([
    ['Claude', 'Claude is working here'],
    [null, 'An assistant is working here'],
  ])('names %s', (who, text) => {
    render(withLocale(<PresenceBadge editor={editor({ who })} send={vi.fn()} />))
    const badge = screen.getByTestId('presence-badge')
    expect(badge.textContent).toBe(text)
    expect(badge.getAttribute('title')).toBe(
      'Nothing is locked — if you both write, Wrendle keeps both versions. Click to dismiss.',
    )
    expect(badge.querySelector('.wrendle-presence-dot')).not.toBeNull()
  })

  it('a click hides it and tells the core; a new report shows it again', async () => {
    const send = vi.fn(() => Promise.resolve(null))
    const view = render(
      withLocale(<PresenceBadge editor={editor({ who: 'Claude' })} send={send} />),
    )
    const shown = editor({ who: 'Claude' })
    view.rerender(withLocale(<PresenceBadge editor={shown} send={send} />))
    await act(async () => void fireEvent.click(screen.getByTestId('presence-badge')))
    expect(send).toHaveBeenCalledWith('editor.dismissPresence', { documentId: 'd1' })
    expect(screen.queryByTestId('presence-badge')).toBeNull()
    view.rerender(withLocale(<PresenceBadge editor={shown} send={send} />))
    expect(screen.queryByTestId('presence-badge')).toBeNull()
    view.rerender(withLocale(<PresenceBadge editor={editor(null)} send={send} />))
    view.rerender(withLocale(<PresenceBadge editor={editor({ who: 'Claude' })} send={send} />))
    expect(screen.getByTestId('presence-badge')).toBeTruthy()
  })
})

describe('"Saved on this device"', () => {
  it.each([
    ['nothing waits', 0, false, false],
    ['changes wait on the device', 2, false, true],
    ['the open document has a parked save', 0, true, true],
  ])('%s', (_label, pendingCount, parked, shown) => {
    render(withLocale(<OfflineBadge offline={{ pendingCount, journal: [] }} parked={parked} />))
    expect(screen.queryByTestId('offline-badge') !== null).toBe(shown)
  })
})
