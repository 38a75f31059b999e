import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider, messageId, type Language } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import type { NavigatorStore, OfflineStore, SaveStatusStore } from '../../protocol/stores'
import { NavigatorContent } from './content'
import type { Send } from './navigator'
import { HeaderStatus } from './header_status'
import { sampleNavigator } from './fixtures'

afterEach(cleanup)

const catalogs = buildCatalogs()

function withLocale(children: ReactNode, language: Language = 'en') {
  const i18n = new I18n(catalogs)
  const view = render(<LocaleProvider i18n={i18n}>{children}</LocaleProvider>)
  act(() => i18n.activate(language))
  const rerender = (next: ReactNode) =>
    view.rerender(<LocaleProvider i18n={i18n}>{next}</LocaleProvider>)
  return { ...view, rerender }
}

function showContent(nav: NavigatorStore, language: Language = 'en') {
  const send = vi.fn<Send>(() => Promise.resolve(null))
  const onStartProject = vi.fn()
  withLocale(<NavigatorContent nav={nav} send={send} onStartProject={onStartProject} />, language)
  return { sent: () => send.mock.calls.map(([name, args]) => [name, args]), onStartProject }
}

const noProject = (projects = sampleNavigator().projects) =>
  sampleNavigator({
    projects,
    selection: { ...sampleNavigator().selection, projectId: null, documentId: null },
    tree: null,
    listing: null,
  })

describe('the empty editor', () => {
  it('offers a project and the sample while the author has none', () => {
    const { sent, onStartProject } = showContent(noProject([]))
    fireEvent.click(screen.getByRole('button', { name: 'Start a project' }))
    fireEvent.click(screen.getByRole('button', { name: 'Explore a sample project' }))
    expect(onStartProject).toHaveBeenCalledTimes(1)
    expect(sent()).toEqual([['navigator.createSample', {}]])
  })

  it('offers no sample once there is a project', () => {
    showContent(noProject())
    expect(screen.getByRole('button', { name: 'Start a project' })).toBeTruthy()
    expect(screen.queryByRole('button', { name: 'Explore a sample project' })).toBeNull()
  })

  it('creates a document in the selected folder of a project without documents', () => {
    const nav = sampleNavigator()
    const { sent } = showContent({
      ...nav,
      selection: { ...nav.selection, folderId: 'f1', documentId: null, selectedIds: [] },
    })
    fireEvent.click(screen.getByRole('button', { name: 'New document' }))
    expect(sent()).toEqual([['navigator.createDocument', { folderId: 'f1' }]])
  })

  it('says what to do, and leaves the centre to the editor once a document is selected', () => {
    const nav = sampleNavigator()
    showContent({ ...nav, selection: { ...nav.selection, documentId: null, selectedIds: [] } })
    expect(screen.getByText('Write quietly.')).toBeTruthy()
    expect(screen.getByText('Create or select a document to begin.')).toBeTruthy()
    cleanup()
    showContent(sampleNavigator({ selection: { ...nav.selection, selectedIds: ['d1'] } }))
    // The core has not opened it yet: the editor's placeholder stands in.
    expect(screen.getByTestId('editor-placeholder')).toBeTruthy()
    expect(screen.queryByRole('button', { name: 'New document' })).toBeNull()
  })

  it('says the Brief is being prepared while the project view waits for it', () => {
    const nav = sampleNavigator()
    showContent({
      ...nav,
      selection: { ...nav.selection, mode: 'project', projectTab: 'brief' },
      tree: { ...nav.tree!, brief: 'missing' },
    })
    expect(screen.getByText('Preparing a place for the project brief.')).toBeTruthy()
  })
})

describe('the combined reading view', () => {
  const reading: NavigatorStore['reading'] = {
    documents: [
      { id: 'd1', title: 'Opening', status: 'material', text: 'It rained.\n\nThen it stopped.' },
      { id: 'd2', title: 'Arrival', status: 'canon', text: '  ' },
    ],
    words: 12345,
    chars: 1234567,
  }

  it.each([
    [
      'en',
      '2 selected documents',
      'Combined reading view',
      ['Material (not exportable)', 'Canon'],
      'Empty document.',
      '12,345 words · 1,234,567 chars',
    ],
    [
      'de',
      '2 ausgewählte Dokumente',
      'Kombinierte Leseansicht',
      ['Material (nicht exportierbar)', 'Kanon'],
      'Leeres Dokument.',
      '12.345 Wörter · 1.234.567 Zeichen',
    ],
  ] as const)('in %s', (language, heading, subtitle, statuses, empty, counts) => {
    showContent(sampleNavigator({ reading }), language)
    const view = screen.getByTestId('reading-view')
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(heading)
    expect(view.textContent).toContain(subtitle)
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Opening',
      'Arrival',
    ])
    expect([...view.querySelectorAll('.wrendle-reading-status')].map((p) => p.textContent)).toEqual(
      statuses,
    )
    expect(view.textContent).toContain('It rained.\n\nThen it stopped.')
    expect(view.querySelector('.wrendle-reading-empty')?.textContent).toBe(empty)
    expect(view.querySelector('footer')?.textContent).toBe(counts)
  })

  it('is not shown in the project view', () => {
    const nav = sampleNavigator({ reading })
    showContent({ ...nav, selection: { ...nav.selection, mode: 'project' } })
    expect(screen.queryByTestId('reading-view')).toBeNull()
  })
})

describe('the project language', () => {
  it.each([
    ['auto with a detected language', 'auto', 'en', 'Detected (English)'],
    ['auto with nothing detected', 'auto', null, 'Autodetect'],
    ['auto when detection found nothing', 'auto', 'auto', 'Autodetect'],
  ])('%s', (_label, language, detected, label) => {
    const nav = sampleNavigator()
    nav.projects[0] = { ...nav.projects[0], language, detectedLanguage: detected }
    showContent(nav)
    const select = screen.getByRole('combobox', { name: 'Project language' }) as HTMLSelectElement
    expect(select.value).toBe('auto')
    expect(select.options[0].text).toBe(label)
  })

  it('sends the chosen language', () => {
    const { sent } = showContent(sampleNavigator(), 'it')
    const select = screen.getByRole('combobox', { name: 'Lingua del progetto' })
    expect((select as HTMLSelectElement).options[0].text).toBe('Rilevata (Inglese)')
    fireEvent.change(select, { target: { value: 'fr' } })
    expect(sent()).toEqual([['navigator.setLanguage', { projectId: 'p1', language: 'fr' }]])
  })
})

describe('the header status', () => {
  const status = (change: Partial<SaveStatusStore>): SaveStatusStore => ({
    status: 'saved',
    scope: 'document',
    message: null,
    quiet: false,
    ...change,
  })
  const show = (
    saveStatus: SaveStatusStore | undefined,
    offline?: OfflineStore,
    language: Language = 'en',
  ) => withLocale(<HeaderStatus saveStatus={saveStatus} offline={offline} />, language)
  const text = () => screen.getByTestId('save-status').textContent

  it.each([
    ['before the core said anything', undefined, 'en', 'Ready'],
    ['saving a document', status({ status: 'saving' }), 'en', 'Saving document...'],
    ['a project saved', status({ scope: 'project' }), 'en', 'Saved project'],
    [
      'a version that failed',
      status({ status: 'error', scope: 'version' }),
      'en',
      'Could not save version',
    ],
    [
      'settings saving, in French',
      status({ status: 'saving', scope: 'settings' }),
      'fr',
      'Enregistrement des réglages...',
    ],
    [
      "the core's own message",
      status({
        status: 'error',
        message: { id: messageId('Could not move documents'), values: {} },
      }),
      'es',
      'No se pudieron mover los documentos',
    ],
  ] as const)('reads %s', (_label, saveStatus, language, expected) => {
    show(saveStatus, undefined, language)
    expect(text()).toBe(expected)
  })

  it('keeps the text of the report before a quiet one', () => {
    const view = show(status({ status: 'saving' }))
    view.rerender(<HeaderStatus saveStatus={status({ quiet: true })} offline={undefined} />)
    expect(text()).toBe('Saving document...')
    view.rerender(<HeaderStatus saveStatus={status({ scope: 'project' })} offline={undefined} />)
    expect(text()).toBe('Saved project')
  })

  it('shows "Saved on this device" while changes wait, and keeps it while the count is unknown', () => {
    const offline = (pendingCount: number | null): OfflineStore => ({ pendingCount, journal: [] })
    const view = show(status({}), offline(0))
    const badge = () => screen.queryByTestId('offline-badge')
    const steps: [number | null, boolean][] = [
      [2, true],
      [null, true],
      [0, false],
      [null, false],
      [1, true],
    ]
    expect(badge()).toBeNull()
    for (const [count, shown] of steps) {
      view.rerender(<HeaderStatus saveStatus={status({})} offline={offline(count)} />)
      expect(badge() !== null, `count ${count}`).toBe(shown)
    }
    expect(badge()?.textContent).toBe('Saved on this device')
    expect(badge()?.getAttribute('title')).toBe(
      'Wrendle keeps writing to this device and sends it up when the connection is back.',
    )
  })

  it('answers the journal from window.wrendleOffline(), and removes it when it goes', () => {
    const entries = [{ kind: 'queued', op: 'rename' }]
    const view = show(status({}), { pendingCount: 1, journal: entries })
    expect(window.wrendleOffline?.()).toEqual(entries)
    const later = [...entries, { kind: 'sent', op: 'rename' }]
    view.rerender(
      <HeaderStatus saveStatus={status({})} offline={{ pendingCount: 0, journal: later }} />,
    )
    expect(window.wrendleOffline?.()).toEqual(later)
    view.unmount()
    expect(window.wrendleOffline).toBeUndefined()
  })
})
