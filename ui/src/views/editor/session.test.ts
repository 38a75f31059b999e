import { describe, expect, it, vi } from 'vitest'
import { fakeClock } from '../../editor/fake_clock'
import type { SurfaceOptions } from '../../editor/surface'
import { fakeFactories } from './fake_surface'
import { EditorSession, type SessionState } from './session'

const options: SurfaceOptions = {
  showSpaces: false,
  showBlockEndMarks: false,
  showParagraphNumbers: false,
  markupPasteMode: 'auto',
  spellLanguage: null,
}

function openSession() {
  const clock = fakeClock()
  const { factories, made } = fakeFactories()
  const states: SessionState[] = []
  const send = vi.fn((name: string) =>
    Promise.resolve(name === 'editor.convert' ? { markdown: 'Converted' } : { seq: 0 }),
  )
  const session = new EditorSession({
    documentId: 'd1',
    instance: 1,
    host: document.createElement('div'),
    view: 'hybrid',
    factories,
    send,
    surfaceOptions: options,
    callbacks: {
      t: (source) => source,
      ask: () => Promise.resolve(null),
      onAddNote: () => {},
      onEditNote: () => {},
      onContextMenu: () => {},
      onPasteRefused: () => {},
    },
    onState: (state) => states.push(state),
    textOf: () => '',
    timers: clock.timers,
    frames: clock.frames,
  })
  session.applyLoad({
    serial: 1,
    baseSeq: 0,
    reason: 'open',
    tree: { type: 'doc', content: [] },
    markdown: 'It rained.',
  })
  return { session, surface: () => made[made.length - 1], states, clock, send }
}

describe('a session made again for the same instance (the frame changed its layout)', () => {
  it('goes on from the text on screen and its count, leaving the opening load alone', () => {
    const first = openSession()
    first.surface().type('It rained all night.')
    first.session.close()
    // The new session is given the same opening load (serial 1) by the store.
    const second = openSession()
    expect(second.surface().getContent()).toEqual({
      kind: 'markdown',
      text: 'It rained all night.',
    })
    expect(second.states.at(-1)).toMatchObject({ ready: true, text: 'It rained all night.' })
    second.surface().type('It rained all night. Then it stopped.')
    second.clock.advance(300)
    second.clock.frame()
    const changed = second.send.mock.calls.filter(([name]) => name === 'editor.changed')
    expect((changed.at(-1) as unknown[] | undefined)?.[1]).toMatchObject({ seq: 2 })
    second.session.close()
  })

  it('leaves nothing once the commit that closed it is over', async () => {
    const first = openSession()
    first.surface().type('It rained all night.')
    first.session.close()
    await Promise.resolve()
    const later = openSession()
    expect(later.surface().getContent()).toEqual({ kind: 'markdown', text: 'It rained.' })
    later.session.close()
  })
})

describe('the session tells the shell of changes of its state only', () => {
  it('renders once for a run of keystrokes with the caret and history unchanged in kind', () => {
    const { surface, states } = openSession()
    const before = states.length
    surface().type('It rained a')
    surface().callbacks.onSelectionChange()
    surface().type('It rained al')
    surface().callbacks.onSelectionChange()
    surface().type('It rained all')
    // Only "Undo" becoming possible is news; the empty selection stayed empty.
    expect(states.slice(before).map((s) => [s.canUndo, s.selection])).toEqual([[true, '']])
  })

  it('reports a new selection, the snapshot text and a switched view', async () => {
    const { session, surface, states, clock } = openSession()
    surface().selection = 'rained'
    surface().callbacks.onSelectionChange()
    expect(states.at(-1)?.selection).toBe('rained')
    surface().type('It rained all night.')
    clock.advance(300)
    expect(states.at(-1)?.text).toBe('It rained all night.')
    await session.switchView('markup')
    expect(states.at(-1)?.view).toBe('markup')
  })
})

describe('a switch converts the snapshot the core keeps by its number', () => {
  // A core that keeps the last snapshot sent whole and converts it when asked by its number.
  function core(keeps: boolean) {
    let kept: Record<string, unknown> | null = null
    return (name: string, args: Record<string, unknown>) => {
      if (name === 'editor.snapshot') kept = args
      if (name !== 'editor.convert') return Promise.resolve({ seq: args.seq })
      if (args.seq !== undefined && (!keeps || kept?.seq !== args.seq)) {
        return Promise.reject(new Error('not the snapshot kept'))
      }
      const markdown = args.seq === undefined ? args.markdown : kept?.markdown
      return Promise.resolve({ tree: { type: 'doc', content: [{ type: 'text', text: markdown }] } })
    }
  }
  const converts = (send: ReturnType<typeof openSession>['send']) =>
    send.mock.calls
      .filter(([name]) => name === 'editor.convert')
      .map((call) => (call as unknown[])[1])

  it.each([
    {
      label: 'kept: only its number goes',
      keeps: true,
      asks: [{ documentId: 'd1', to: 'tree', instance: 1, seq: 1 }],
    },
    {
      label: 'kept no longer: the text goes whole after the refusal',
      keeps: false,
      asks: [
        { documentId: 'd1', to: 'tree', instance: 1, seq: 1 },
        { documentId: 'd1', to: 'tree', markdown: 'It rained all night.' },
      ],
    },
  ])('$label', async ({ keeps, asks }) => {
    const { session, surface, send, clock } = openSession()
    send.mockImplementation(core(keeps) as never)
    surface().type('It rained all night.')
    clock.advance(300)
    await session.switchView('formatted')
    expect(converts(send)).toEqual(asks)
    expect(surface().content).toEqual({
      kind: 'tree',
      tree: { type: 'doc', content: [{ type: 'text', text: 'It rained all night.' }] },
    })
  })

  it('sends the text whole when a load replaced the snapshot sent', async () => {
    const { session, surface, send, clock } = openSession()
    send.mockImplementation(core(true) as never)
    surface().type('It rained all night.')
    clock.advance(300)
    session.applyLoad({
      serial: 2,
      baseSeq: 1,
      reason: 'elsewhere',
      tree: { type: 'doc', content: [] },
      markdown: 'Written elsewhere.',
    })
    await session.switchView('formatted')
    expect(converts(send)).toEqual([
      { documentId: 'd1', to: 'tree', markdown: 'Written elsewhere.' },
    ])
  })
})
