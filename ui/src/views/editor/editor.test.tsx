import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import { Fragment, StrictMode, type ReactNode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider, type Language } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import { fakeClock } from '../../editor/fake_clock'
import { kRecordDelayMs } from '../../editor/history'
import { kSnapshotIntervalMs } from '../../editor/snapshots'
import type { ViewMode } from '../../editor/surface'
import type { EditorStore } from '../../protocol/stores'
import { DEFAULT_PREFERENCES, type WritingPreferences } from '../preferences/writing_preferences'
import { Editor, kAssistantRequest } from './editor'
import { fakeFactories, paragraphs, treeOf, type FakeSurface } from './fake_surface'
import { editorStore } from './fixtures'
import type { MenuModel } from './surfaces'

afterEach(cleanup)

const catalogs = buildCatalogs()
function opened(change: Partial<EditorStore> = {}): EditorStore {
  return editorStore({
    updatedAt: '2026-12-16T10:00:00Z',
    load: {
      serial: 1,
      baseSeq: 0,
      reason: 'open',
      tree: treeOf('It rained all night.'),
      markdown: 'It rained all night.',
    },
    ...change,
  })
}

// A menu model of the formatted view's kind: English labels, surface actions and shell entries.
const menu: MenuModel = ({ active, canUndo, noteId }) => [
  { kind: 'item', id: 'bold', label: 'Bold', action: 'bold', active: active.bold ?? false },
  { kind: 'separator' },
  { kind: 'item', id: 'undo', label: 'Undo', disabled: !canUndo },
  { kind: 'item', id: 'addNote', label: 'Add note', action: 'addNote' },
  ...(noteId === null
    ? []
    : [{ kind: 'item' as const, id: 'editNote', label: 'Edit note', action: 'editNote' }]),
  { kind: 'item', id: 'viewFormatted', label: 'Formatted', active: true },
  { kind: 'item', id: 'viewMarkup', label: 'Markup', active: false },
  { kind: 'item', id: 'writingPreferences', label: 'Writing preferences' },
  { kind: 'item', id: 'askAboutSelection', label: 'Ask about selection' },
]

type Args = Record<string, unknown>

function setup(
  view: ViewMode = 'hybrid',
  editor = opened(),
  language: Language = 'en',
  strict = false,
) {
  const clock = fakeClock()
  const { factories, made } = fakeFactories()
  const sent: [string, Args][] = []
  // The core keeps the last snapshot; this one converts a kept snapshot when it was sent whole.
  let kept: Args | null = null
  const convert = (args: Args) =>
    args.to === 'markdown'
      ? { markdown: `md of ${JSON.stringify(args.tree)}` }
      : { tree: { type: 'doc', content: [{ type: 'paragraph', text: String(args.markdown) }] } }
  const answers: Record<string, (args: Args) => unknown> = {
    'editor.snapshot': (args) => {
      kept = args.edit ? null : args
      return { seq: args.seq }
    },
    'editor.convert': (args) => {
      if (args.seq === undefined) return convert(args)
      if (kept?.seq !== args.seq) throw new Error('not the snapshot kept')
      return convert({ ...kept, to: args.to })
    },
  }
  const send = vi.fn(async (name: string, args: Args) => {
    sent.push([name, args])
    return answers[name]?.(args) ?? null
  })
  const setViewMode = vi.fn()
  const i18n = new I18n(catalogs)
  const Wrap = strict ? StrictMode : Fragment
  const draw = (store: EditorStore, preferences: WritingPreferences): ReactNode => (
    <Wrap>
      <LocaleProvider i18n={i18n}>
        <Editor
          editor={store}
          preferences={preferences}
          setViewMode={setViewMode}
          send={send}
          factories={factories}
          menu={menu}
          timers={clock.timers}
          frames={clock.frames}
        />
      </LocaleProvider>
    </Wrap>
  )
  let preferences = { ...DEFAULT_PREFERENCES, editorViewMode: view }
  let store = editor
  const view_ = render(draw(store, preferences))
  act(() => i18n.activate(language))
  const rerender = async (next: {
    editor?: EditorStore
    view?: ViewMode
    preferences?: Partial<WritingPreferences>
  }) => {
    store = next.editor ?? store
    if (next.view) preferences = { ...preferences, editorViewMode: next.view }
    if (next.preferences) preferences = { ...preferences, ...next.preferences }
    await act(async () => view_.rerender(draw(store, preferences)))
  }
  return {
    ...clock,
    made,
    surface: () => made[made.length - 1],
    answers,
    sent,
    send,
    setViewMode,
    intents: (name: string) => sent.filter(([n]) => n === name).map(([, args]) => args),
    names: () => sent.map(([name]) => name),
    rerender,
    unmount: () => view_.unmount(),
    settle: () => act(async () => {}),
  }
}

describe('opening a document', () => {
  it.each([
    ['hybrid', { kind: 'markdown', text: 'It rained all night.' }],
    ['markup', { kind: 'markdown', text: 'It rained all night.' }],
    ['formatted', paragraphs('It rained all night.')],
  ] as const)('mounts the %s view with the load in its form', (view, content) => {
    const { made, surface } = setup(view)
    expect(made).toHaveLength(1)
    expect(surface().view).toBe(view)
    expect(surface().content).toEqual(content)
    expect(
      screen
        .getByRole('button', { name: `${view[0].toUpperCase()}${view.slice(1)} view` })
        .getAttribute('aria-pressed'),
    ).toBe('true')
    expect(screen.getByTestId('editor-status').textContent).toBe('4 words · 20 chars')
  })

  it('keeps one live surface when effects run twice (strict mode)', () => {
    const { made } = setup('markup', opened(), 'en', true)
    expect(made.filter((surface) => !surface.destroyed)).toHaveLength(1)
    expect(document.querySelectorAll('[data-testid^="surface-"]')).toHaveLength(1)
  })

  it('gives the surface its preferences and the project language, and their changes', async () => {
    const { surface, rerender } = setup('formatted')
    expect(surface().options).toEqual({
      showSpaces: false,
      showBlockEndMarks: false,
      showParagraphNumbers: false,
      markupPasteMode: 'paragraphs',
      spellLanguage: null,
    })
    await rerender({ preferences: { showSpaces: true, fontSize: 22 } })
    expect(surface().options.showSpaces).toBe(true)
    const host = screen.getByTestId('editor').querySelector<HTMLElement>('.wrendle-editor-surface')
    expect(host?.style.getPropertyValue('--wrendle-editor-font-size')).toBe('22px')
  })

  it('opens in the view chosen while the core was still loading', async () => {
    const { made, rerender } = setup('formatted', opened({ load: null }))
    await rerender({ view: 'markup' })
    expect(made).toHaveLength(0)
    await rerender({ editor: opened() })
    expect(made.map((surface) => surface.view)).toEqual(['markup'])
  })

  it('reports the page visible to the core', () => {
    const { intents } = setup()
    expect(intents('editor.visible')).toEqual([{ visible: true }])
  })

  it('without a document shows the quiet placeholder, or the Brief being prepared', async () => {
    const { made, rerender } = setup('hybrid', opened({ documentId: null, load: null }))
    expect(made).toHaveLength(0)
    expect(screen.getByTestId('editor-placeholder').textContent).toBe(
      'Write quietly.Create or select a document to begin.',
    )
    await rerender({ editor: opened({ documentId: null, load: null, mode: 'projectBrief' }) })
    expect(screen.getByTestId('editor-placeholder').textContent).toBe(
      'Preparing a place for the project brief.',
    )
  })

  it('starts afresh for a new instance, keeping nothing of the last one', async () => {
    const { made, rerender, surface, intents } = setup()
    surface().type('It rained.')
    const next = opened({ instance: 2, load: { ...opened().load!, serial: 2, markdown: 'Other' } })
    await rerender({ editor: next })
    // The old surface's change went out before it was destroyed.
    expect(intents('editor.snapshot')).toMatchObject([
      { instance: 1, seq: 1, markdown: 'It rained.' },
    ])
    expect(made[0].destroyed).toBe(true)
    expect(made).toHaveLength(2)
    expect(surface().content).toEqual({ kind: 'markdown', text: 'Other' })
    expect(screen.getByRole('button', { name: 'Undo' })).toHaveProperty('disabled', true)
  })
})

describe('changes and snapshots', () => {
  it('tells the core of each change per frame and sends the text 300 ms later', async () => {
    const { surface, frame, advance, intents, settle } = setup('markup')
    expect(screen.getByTestId('editor').dataset.journalledSeq).toBe('0')
    surface().type('It rained.')
    surface().type('It rained!')
    frame()
    expect(intents('editor.changed')).toEqual([{ documentId: 'd1', instance: 1, seq: 2 }])
    act(() => advance(kSnapshotIntervalMs))
    expect(intents('editor.snapshot')).toEqual([
      {
        documentId: 'd1',
        instance: 1,
        seq: 2,
        view: 'markup',
        tree: null,
        markdown: 'It rained!',
        save: 'none',
      },
    ])
    expect(screen.getByTestId('editor-status').textContent).toBe('2 words · 10 chars')
    await settle()
    expect(screen.getByTestId('editor').dataset.journalledSeq).toBe('2')
  })

  it('flushes the newest text when the editor goes away', () => {
    const { surface, unmount, intents } = setup('formatted')
    surface().type('Gone soon')
    unmount()
    expect(intents('editor.snapshot')).toEqual([
      {
        documentId: 'd1',
        instance: 1,
        seq: 1,
        view: 'formatted',
        tree: treeOf('Gone soon'),
        markdown: null,
        save: 'none',
      },
    ])
  })

  it('asks to confirm leaving the page while a save is pending, and flushes first', async () => {
    const { surface, intents, rerender, settle } = setup()
    const leave = () => {
      const event = new Event('beforeunload', { cancelable: true })
      window.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(leave()).toBe(false)
    surface().type('Unsaved')
    expect(leave()).toBe(true)
    expect(intents('editor.snapshot')).toHaveLength(1)
    await settle()
    // Journalled on the device, but the core's autosave is still to come.
    await rerender({ editor: opened({ autosaveScheduled: true }) })
    expect(leave()).toBe(true)
    await rerender({ editor: opened({ autosaveScheduled: false }) })
    expect(leave()).toBe(false)
  })
})

describe("the core's loads", () => {
  const reload = (serial: number, baseSeq: number, markdown: string) =>
    opened({ load: { serial, baseSeq, reason: 'elsewhere', tree: {}, markdown } })

  it('apply when the page made no change since the base, and are refused otherwise', async () => {
    const { surface, rerender, intents } = setup()
    await rerender({ editor: reload(2, 0, 'From elsewhere') })
    expect(surface().content).toEqual({ kind: 'markdown', text: 'From elsewhere' })
    surface().type('Mine')
    await rerender({ editor: reload(3, 0, 'Theirs') })
    expect(surface().content).toEqual({ kind: 'markdown', text: 'Mine' })
    expect(intents('editor.loadRefused')).toEqual([
      { documentId: 'd1', instance: 1, serial: 3, seq: 1 },
    ])
    await rerender({ editor: reload(4, 1, 'Reloaded') })
    expect(surface().content).toEqual({ kind: 'markdown', text: 'Reloaded' })
    expect(intents('editor.loadRefused')).toHaveLength(1)
  })

  it.each([
    ['hybrid', { kind: 'markdown', text: 'Replaced text' }],
    ['formatted', paragraphs('Replaced text')],
  ] as const)(
    'a replacement made across the project shows in the %s view without a save',
    async (view, content) => {
      const { surface, rerender, names, advance } = setup(view)
      const load = {
        serial: 2,
        baseSeq: 0,
        reason: 'replaced' as const,
        tree: treeOf('Replaced text'),
        markdown: 'Replaced text',
      }
      await rerender({ editor: opened({ load }) })
      expect(surface().content).toEqual(content)
      act(() => advance(kSnapshotIntervalMs + kRecordDelayMs))
      expect(names()).not.toContain('editor.changed')
      expect(names()).not.toContain('editor.snapshot')
    },
  )

  it('a loaded text can be undone like any other', async () => {
    const { surface, rerender, settle } = setup()
    await rerender({ editor: reload(2, 0, 'From elsewhere') })
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }))
    await settle()
    expect(surface().content).toEqual({ kind: 'markdown', text: 'It rained all night.' })
  })
})

describe('undo and redo', () => {
  it.each([
    ['markup', 'quiet'],
    ['formatted', 'open'],
  ] as const)('in the %s view restore the snapshot and save it %s', async (view, save) => {
    const { surface, advance, intents, settle } = setup(view)
    const undo = screen.getByRole('button', { name: 'Undo' })
    const redo = screen.getByRole('button', { name: 'Redo' })
    expect(undo).toHaveProperty('disabled', true)
    surface().type('First')
    act(() => advance(kRecordDelayMs))
    surface().type('Second')
    expect(undo).toHaveProperty('disabled', false)
    fireEvent.click(undo)
    await settle()
    const first = view === 'formatted' ? paragraphs('First') : { kind: 'markdown', text: 'First' }
    expect(surface().content).toEqual(first)
    expect(intents('editor.snapshot').at(-1)).toMatchObject({ seq: 3, save })
    expect(redo).toHaveProperty('disabled', false)
    fireEvent.click(redo)
    await settle()
    expect(surface().setContents).toHaveLength(2)
    expect(redo).toHaveProperty('disabled', true)
  })

  it("the window menu's Undo and Redo reach the same history", async () => {
    const { surface, settle } = setup('markup')
    surface().type('Typed')
    const command = (detail: string) =>
      act(() => void window.dispatchEvent(new CustomEvent('wrendle:editor-command', { detail })))
    command('undo')
    await settle()
    expect(surface().content).toEqual({ kind: 'markdown', text: 'It rained all night.' })
    command('redo')
    await settle()
    expect(surface().content).toEqual({ kind: 'markdown', text: 'Typed' })
  })

  it("the surface's undo keys reach the same history", async () => {
    const { surface, settle } = setup('markup')
    surface().type('Typed')
    await act(async () => surface().callbacks.onUndo())
    await settle()
    expect(surface().content).toEqual({ kind: 'markdown', text: 'It rained all night.' })
  })

  it('a snapshot of another view is converted through the core', async () => {
    const { surface, rerender, intents, settle } = setup('formatted')
    surface().type('Formatted text')
    await rerender({ view: 'markup' })
    surface().type('Markup text')
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }))
    await settle()
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }))
    await settle()
    // The first undo goes back to the formatted text typed before the switch, the second to
    // the text as opened: both trees, converted for the markup view.
    const trees = intents('editor.convert')
      .slice(-2)
      .map((args) => args.tree)
    expect(trees).toEqual([treeOf('Formatted text'), treeOf('It rained all night.')])
    expect(surface().view).toBe('markup')
  })
})

describe('switching views', () => {
  it('asks for the view to be kept as the preference', () => {
    const { setViewMode } = setup('hybrid')
    fireEvent.click(screen.getByRole('button', { name: 'Markup view' }))
    expect(setViewMode).toHaveBeenCalledWith('markup')
  })

  it('from formatted: flushes the tree, converts it and mounts the Markdown view', async () => {
    const { made, surface, rerender, names, intents } = setup('formatted')
    surface().type('Bold move')
    await rerender({ view: 'hybrid' })
    expect(names().filter((n) => n !== 'editor.visible')).toEqual([
      'editor.changed',
      'editor.snapshot',
      'editor.convert',
    ])
    expect(made[0].destroyed).toBe(true)
    expect(surface().view).toBe('hybrid')
    expect(surface().content).toEqual({
      kind: 'markdown',
      text: `md of ${JSON.stringify(treeOf('Bold move'))}`,
    })
    expect(intents('editor.snapshot')).toHaveLength(1)
  })

  it('back to formatted: converts the Markdown and saves the tree openly once painted', async () => {
    const { surface, rerender, intents, frame } = setup('markup')
    await rerender({ view: 'formatted' })
    expect(intents('editor.convert')).toEqual([
      { documentId: 'd1', to: 'tree', markdown: 'It rained all night.' },
    ])
    expect(surface().view).toBe('formatted')
    // The snapshot reads and sends the whole tree: not before the new surface's first frame.
    expect(intents('editor.snapshot')).toEqual([])
    act(frame)
    expect(intents('editor.snapshot').at(-1)).toEqual({
      documentId: 'd1',
      instance: 1,
      seq: 1,
      view: 'formatted',
      tree: { type: 'doc', content: [{ type: 'paragraph', text: 'It rained all night.' }] },
      markdown: null,
      save: 'open',
    })
  })

  it('between the Markdown views: no conversion; a changed text is saved quietly', async () => {
    const { surface, rerender, intents } = setup('markup')
    await rerender({ view: 'hybrid' })
    expect(intents('editor.snapshot')).toEqual([])
    surface().type('Changed')
    await rerender({ view: 'markup' })
    expect(intents('editor.convert')).toEqual([])
    expect(intents('editor.snapshot')).toMatchObject([{ markdown: 'Changed', save: 'quiet' }])
    expect(surface().content).toEqual({ kind: 'markdown', text: 'Changed' })
  })

  it('converts again when the author typed while the core converted', async () => {
    const { surface, send, rerender, settle } = setup('formatted')
    const first = surface()
    let typedOnce = false
    let kept: Args | null = null
    send.mockImplementation(async (name: string, args: Args) => {
      if (name === 'editor.snapshot') kept = args
      if (name !== 'editor.convert') return name === 'editor.snapshot' ? { seq: args.seq } : null
      if (!typedOnce) {
        typedOnce = true
        first.type('Typed meanwhile')
      }
      const tree = args.seq === undefined ? args.tree : kept?.seq === args.seq && kept.tree
      return { markdown: `md of ${JSON.stringify(tree)}` }
    })
    await rerender({ view: 'hybrid' })
    await settle()
    const converts = send.mock.calls.filter(([name]) => name === 'editor.convert')
    expect(converts).toHaveLength(2)
    // The second converts the snapshot just flushed, by its number: the tree is not sent again.
    expect(converts[1][1]).toEqual({ documentId: 'd1', to: 'markdown', instance: 1, seq: 1 })
    expect(surface().content).toEqual({
      kind: 'markdown',
      text: `md of ${JSON.stringify(treeOf('Typed meanwhile'))}`,
    })
    // The text typed meanwhile was journalled before the second conversion.
    const snapshots = send.mock.calls.filter(([name]) => name === 'editor.snapshot')
    expect(snapshots.map(([, args]) => args.tree)).toEqual([treeOf('Typed meanwhile')])
  })

  describe('back and forth without a change', () => {
    const note = { id: 'n1', rangeFrom: 1, rangeTo: 3, state: 'open' as const, body: 'Check' }
    // Each row: the view opened in, the switches, what happens between them, and the conversions
    // the core is asked for.
    const rows: {
      label: string
      from: ViewMode
      via: ViewMode
      between?: (t: ReturnType<typeof setup>) => Promise<void> | void
      converts: string[]
    }[] = [
      {
        label: 'formatted, markup, formatted',
        from: 'formatted',
        via: 'markup',
        converts: ['markdown'],
      },
      { label: 'markup, formatted, markup', from: 'markup', via: 'formatted', converts: ['tree'] },
      {
        label: 'an edit in between converts again',
        from: 'formatted',
        via: 'markup',
        between: (t) => t.surface().type('Changed'),
        converts: ['markdown', 'tree'],
      },
      {
        label: 'a note changed in between converts again',
        from: 'markup',
        via: 'formatted',
        between: (t) => t.rerender({ editor: opened({ notes: [note] }) }),
        converts: ['tree', 'markdown'],
      },
    ]
    for (const row of rows) {
      it(row.label, async () => {
        const t = setup(row.from)
        const before = t.surface().content
        await t.rerender({ view: row.via })
        await t.settle()
        await row.between?.(t)
        await t.rerender({ view: row.from })
        await t.settle()
        expect(t.intents('editor.convert').map((args) => args.to)).toEqual(row.converts)
        if (!row.between) expect(t.surface().content).toEqual(before)
      })
    }

    it('still saves openly on the way back to formatted', async () => {
      const t = setup('formatted')
      await t.rerender({ view: 'markup' })
      await t.rerender({ view: 'formatted' })
      act(t.frame)
      expect(t.intents('editor.convert')).toHaveLength(1)
      expect(t.intents('editor.snapshot').at(-1)).toMatchObject({
        view: 'formatted',
        tree: treeOf('It rained all night.'),
        save: 'open',
      })
    })
  })

  it('a failed conversion leaves the view as it was', async () => {
    const { surface, send, rerender, made } = setup('markup')
    send.mockImplementation(async (name) => {
      if (name === 'editor.convert') throw new Error('no content library')
      return null
    })
    await rerender({ view: 'formatted' })
    expect(made).toHaveLength(1)
    expect(surface().destroyed).toBe(false)
  })
})

describe('the context menu', () => {
  const openMenu = (surface: ReturnType<ReturnType<typeof setup>['surface']>) =>
    act(() => surface.callbacks.onContextMenu({ x: 40, y: 60 }))

  it("draws the model's entries with their states and runs the surface's actions", () => {
    const { surface } = setup('formatted')
    surface().active = { bold: true }
    openMenu(surface())
    const menuElement = screen.getByTestId('editor-context-menu')
    expect(menuElement.style.left).toBe('40px')
    expect(
      screen.getByRole('menuitemcheckbox', { name: 'Bold' }).getAttribute('aria-checked'),
    ).toBe('true')
    expect(screen.getByRole('menuitem', { name: 'Undo' })).toHaveProperty('disabled', true)
    expect(screen.getAllByRole('separator')).toHaveLength(1)
    fireEvent.click(screen.getByRole('menuitemcheckbox', { name: 'Bold' }))
    expect(surface().ran).toEqual(['bold'])
    expect(screen.queryByTestId('editor-context-menu')).toBeNull()
  })

  it('closes on a press outside and on Escape', () => {
    const { surface } = setup('formatted')
    openMenu(surface())
    act(() => void fireEvent.mouseDown(document.body))
    expect(screen.queryByTestId('editor-context-menu')).toBeNull()
    openMenu(surface())
    act(() => void fireEvent.keyDown(document, { key: 'Escape' }))
    expect(screen.queryByTestId('editor-context-menu')).toBeNull()
  })

  it('marks the view it was opened in; the hybrid view has neither entry', () => {
    const { surface } = setup('hybrid')
    openMenu(surface())
    const checked = (name: string) =>
      screen.getByRole('menuitemcheckbox', { name }).getAttribute('aria-checked')
    expect([checked('Formatted'), checked('Markup')]).toEqual(['false', 'false'])
  })

  it('runs the shell entries: view, preferences, assistant', () => {
    const { surface, setViewMode } = setup('formatted')
    const events: Event[] = []
    const keep = (event: Event) => events.push(event)
    window.addEventListener('wrendle:open-writing-preferences', keep)
    window.addEventListener(kAssistantRequest, keep)
    surface().selection = 'the rain'
    for (const name of ['Markup', 'Writing preferences', 'Ask about selection']) {
      openMenu(surface())
      fireEvent.click(screen.getByText(name))
    }
    window.removeEventListener('wrendle:open-writing-preferences', keep)
    window.removeEventListener(kAssistantRequest, keep)
    expect(setViewMode).toHaveBeenCalledWith('markup')
    expect(events.map((event) => event.type)).toEqual([
      'wrendle:open-writing-preferences',
      kAssistantRequest,
    ])
    expect((events[1] as CustomEvent).detail).toEqual({
      action: 'askAboutSelection',
      text: 'the rain',
    })
  })
})

describe('notes', () => {
  const note = {
    id: 'n1',
    rangeFrom: 1,
    rangeTo: 5,
    state: 'open' as const,
    body: 'Check the date',
  }

  const answer = (text: string | null) => {
    if (text === null) return fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))
    fireEvent.change(within(screen.getByRole('dialog')).getByRole('textbox'), {
      target: { value: text },
    })
    fireEvent.click(screen.getByRole('button', { name: 'OK' }))
  }

  it('"Add note" asks for a hidden note and sends it with the passage', async () => {
    const { surface, intents, settle } = setup('formatted')
    const selection = { from: 3, to: 9, quote: 'rained' }
    act(() => surface().callbacks.onAddNote(selection))
    expect(screen.getByRole('heading').textContent).toBe('Hidden note')
    expect(
      within(screen.getByRole('dialog')).getByRole('textbox').getAttribute('placeholder'),
    ).toBe('Add a hidden note for this passage')
    answer('  Too wet?  ')
    await settle()
    act(() => surface().callbacks.onAddNote(selection))
    answer('   ')
    await settle()
    act(() => surface().callbacks.onAddNote(selection))
    answer(null)
    await settle()
    expect(intents('editor.addNote')).toEqual([
      { documentId: 'd1', rangeFrom: 3, rangeTo: 9, quote: 'rained', body: 'Too wet?' },
    ])
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it('"Edit note" asks with the current text and sends the new one', async () => {
    const { surface, intents, settle } = setup('formatted', opened({ notes: [note] }))
    expect(surface().notes).toEqual([note])
    surface().noteAtCaret = 'n1'
    act(() => surface().callbacks.onContextMenu({ x: 1, y: 1 }))
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit note' }))
    expect(screen.getByRole('heading').textContent).toBe('Edit note')
    expect(within(screen.getByRole('dialog')).getByRole('textbox')).toHaveProperty(
      'value',
      'Check the date',
    )
    expect(
      within(screen.getByRole('dialog')).getByRole('textbox').getAttribute('placeholder'),
    ).toBe('Note text')
    answer(' Check the year ')
    await settle()
    expect(intents('editor.editNote')).toEqual([
      { documentId: 'd1', noteId: 'n1', body: 'Check the year' },
    ])
  })

  it('in the hybrid view "Edit note" comes from the menu', async () => {
    const { surface, settle, intents } = setup('hybrid', opened({ notes: [note] }))
    // A view whose run does not know the note entries.
    surface().run = () => false
    surface().noteAtCaret = 'n1'
    act(() => surface().callbacks.onContextMenu({ x: 1, y: 1 }))
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit note' }))
    answer('Checked')
    await settle()
    expect(intents('editor.editNote')).toEqual([
      { documentId: 'd1', noteId: 'n1', body: 'Checked' },
    ])
  })

  describe('"Add note" in the hybrid view', () => {
    const markdown = 'One **wet** day, one wet night.'
    const withSource = () => opened({ load: { ...opened().load!, markdown } })
    const addNote = (surface: FakeSurface, text: string | null) => {
      act(() => surface.callbacks.onContextMenu({ x: 1, y: 1 }))
      fireEvent.click(screen.getByRole('menuitem', { name: 'Add note' }))
      answer(text)
    }

    it('sends the selected source, its occurrence and quote, then writes the comment after it', async () => {
      const rows = [
        // [selection, selected, occurrence, quote, source afterwards]
        [
          { from: 21, to: 24 },
          'wet',
          2,
          'wet',
          'One **wet** day, one wet <!-- wrendle-note:n9 Too wet? --> night.',
        ],
        [
          { from: 4, to: 15 },
          '**wet** day',
          1,
          'wet day',
          'One **wet** day <!-- wrendle-note:n9 Too wet? -->, one wet night.',
        ],
      ] as const
      for (const [range, selected, occurrence, quote, after] of rows) {
        const { surface, settle, intents, answers, advance } = setup('hybrid', withSource())
        answers['editor.addNote'] = () => ({ id: 'n9' })
        surface().sourceRange = range
        addNote(surface(), ' Too wet? ')
        await settle()
        expect(intents('editor.addNote')).toEqual([
          { documentId: 'd1', markdown, selected, occurrence, quote, body: 'Too wet?' },
        ])
        expect(surface().content).toEqual({ kind: 'markdown', text: after })
        act(() => advance(kSnapshotIntervalMs))
        expect(intents('editor.snapshot')).toHaveLength(1)
        cleanup()
        await Promise.resolve() // the next row opens the document afresh
      }
    })

    it('writes nothing when the core could not anchor the note, or the author gave no text', async () => {
      const { surface, settle, intents, answers } = setup('hybrid', withSource())
      answers['editor.addNote'] = () => Promise.reject(new Error('not anchored'))
      surface().sourceRange = { from: 21, to: 24 }
      addNote(surface(), 'Too wet?')
      await settle()
      addNote(surface(), '   ')
      await settle()
      expect(intents('editor.addNote')).toHaveLength(1)
      expect(surface().content).toEqual({ kind: 'markdown', text: markdown })
    })

    it('is not offered in the markup view', () => {
      const { surface } = setup('markup', withSource())
      surface().sourceRange = { from: 21, to: 24 }
      act(() => surface().callbacks.onContextMenu({ x: 1, y: 1 }))
      expect(screen.getByRole('menuitem', { name: 'Add note' })).toHaveProperty('disabled', true)
    })
  })

  it('a hidden note edited in the hybrid view is rewritten in its source', async () => {
    const markdown = 'It rained <!-- wrendle-note:n1 Check the date --> all night.'
    const { surface, settle, advance, intents } = setup(
      'hybrid',
      opened({ notes: [note], load: { ...opened().load!, markdown } }),
    )
    act(() => surface().callbacks.onEditNote('n1'))
    answer('Check the year')
    await settle()
    expect(surface().content).toEqual({
      kind: 'markdown',
      text: 'It rained <!-- wrendle-note:n1 Check the year --> all night.',
    })
    act(() => advance(kSnapshotIntervalMs))
    expect(intents('editor.snapshot')).toHaveLength(1)
  })

  it('puts the prompts in the page language', () => {
    const { surface } = setup('formatted', opened(), 'it')
    act(
      () =>
        void surface().callbacks.ask({
          title: 'Link',
          placeholder: 'Link URL',
          value: 'https://x.example',
        }),
    )
    expect(screen.getByRole('heading').textContent).toBe('Link')
    expect(
      within(screen.getByRole('dialog')).getByRole('textbox').getAttribute('placeholder'),
    ).toBe('URL del link')
  })
})

describe('the conflict dialog', () => {
  it.each([
    [
      'Claude',
      'Claude changed this document',
      'Claude wrote to this document through the connector while you were editing it. Keep editing moves your text into a new document of its own, so neither version is lost. Reload latest discards your unsaved text and shows what Claude wrote.',
    ],
    [
      null,
      'Document changed elsewhere',
      'Another device saved a newer version. Keep editing moves your text into a new document of its own, so neither version is lost. Reload latest discards your unsaved text and shows the newer version.',
    ],
  ])('written by %s', async (writtenBy, title, text) => {
    const { intents, settle, surface } = setup(
      'markup',
      opened({ conflict: { serial: 1, writtenBy } }),
    )
    expect(screen.getByRole('heading').textContent).toBe(title)
    expect(screen.getByRole('dialog').textContent).toContain(text)
    surface().type('Newest')
    fireEvent.click(screen.getByRole('button', { name: 'Keep editing' }))
    await settle()
    expect(screen.queryByRole('dialog')).toBeNull()
    // The newest text is journalled before the answer goes.
    expect(intents('editor.snapshot')).toMatchObject([{ markdown: 'Newest' }])
    expect(intents('editor.conflictAnswer')).toEqual([{ documentId: 'd1', choice: 'keep' }])
  })

  it('"Reload latest" answers reload; a later conflict opens it again', async () => {
    const { intents, settle, rerender } = setup(
      'markup',
      opened({ conflict: { serial: 1, writtenBy: null } }),
    )
    fireEvent.click(screen.getByRole('button', { name: 'Reload latest' }))
    await settle()
    expect(intents('editor.conflictAnswer')).toEqual([{ documentId: 'd1', choice: 'reload' }])
    await rerender({ editor: opened({ conflict: { serial: 1, writtenBy: null } }) })
    expect(screen.queryByRole('dialog')).toBeNull()
    await rerender({ editor: opened({ conflict: { serial: 2, writtenBy: null } }) })
    expect(screen.getByRole('dialog')).toBeTruthy()
  })
})

describe('text kept on the device', () => {
  it.each(['restore', 'discard'] as const)('is offered back: %s', async (choice) => {
    const recovered = { serial: 1, seq: 12, chars: 1204, at: '2026-12-16T09:30:00Z' }
    const { intents, settle } = setup('markup', opened({ recovered }))
    expect(screen.getByRole('dialog').textContent).toContain('1,204 characters')
    fireEvent.click(
      screen.getByRole('button', { name: choice === 'restore' ? 'Restore it' : 'Discard' }),
    )
    await settle()
    expect(intents('editor.recover')).toEqual([{ documentId: 'd1', choice }])
    expect(screen.queryByRole('dialog')).toBeNull()
  })
})

describe('a paste too large for the views', () => {
  it('is reported to the core with its size and the view, whose limit it was', async () => {
    for (const view of ['formatted', 'markup'] as const) {
      const { surface, intents, unmount } = setup(view)
      act(() => surface().callbacks.onPasteRefused(6_000_000))
      expect(intents('editor.pasteRefused')).toEqual([{ documentId: 'd1', size: 6_000_000, view }])
      unmount()
      await Promise.resolve() // the next editor is a new opening, not this one made again
    }
  })
})

describe('the status line', () => {
  it("counts the selection's words", () => {
    const { surface } = setup('markup')
    surface().selection = 'rained all'
    act(() => surface().callbacks.onSelectionChange())
    expect(screen.getByTestId('editor-status').textContent).toBe(
      '4 words · 20 chars2 words selected',
    )
  })
})
