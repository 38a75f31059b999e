import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DeviceStore, SessionStore } from '../protocol/stores'
import { FakeShell } from '../test/fake_shell'
import { startPage } from '../test/inside_shell'
import { installMatchMedia } from '../test/media'
import { sampleNavigator } from '../views/navigator/fixtures'

beforeEach(() => installMatchMedia())
afterEach(() => {
  cleanup()
  FakeShell.detach()
  vi.useRealTimers()
  delete window.__WRENDLE_BOOT__
  document.documentElement.className = ''
  document.cookie = 'wrendle-locale=; max-age=0; path=/'
})

const signedOut: SessionStore = {
  status: 'signed_out',
  error: null,
  profile: null,
  canSignIn: true,
}

/** A core publishing `session`, whose intents answer after the patch that reflects them. */
class FakeCore {
  seq = 0
  intents: [string, unknown][] = []
  /** The next workspace loads fail with these errors, in order; then they succeed. */
  workspaceFailures: string[] = []
  private workspace = { status: 'idle', error: null as string | null, ownerId: null, projects: 0 }
  constructor(
    private readonly shell: FakeShell,
    private session: SessionStore,
    private device: DeviceStore | null = null,
    /** Further stores of the snapshot, as the navigator feature publishes them. */
    private readonly extra: Record<string, unknown> = {},
  ) {
    shell.handle('ui.attach', () => ({
      gen: 1,
      seq: this.seq,
      stores: {
        session: this.session,
        workspace: this.workspace,
        ...(this.device ? { device: this.device } : {}),
        ...this.extra,
      },
    }))
    shell.handle('workspace.load', () => {
      this.intents.push(['workspace.load', {}])
      const failure = this.workspaceFailures.shift()
      if (failure !== undefined) {
        this.publish('workspace', { status: 'failed', error: failure })
        throw 'the load failed'
      }
      this.publish('workspace', { status: 'ready', error: null })
      return { seq: this.seq, result: null }
    })
    const intents = {
      'session.sign_in': null,
      'session.sign_out': null,
      'device.set_theme': 'themeMode',
      'device.set_language': 'language',
      'device.set_layout': 'layout',
      'navigator.createDocument': null,
      'navigator.selectProject': null,
    } as const
    for (const [name, field] of Object.entries(intents)) {
      shell.handle(name, (args: Record<string, unknown>) => {
        const { gen, ...rest } = args
        this.intents.push([name, rest])
        expect(gen).toBe(1)
        if (field && this.device) this.publish('device', { [field]: args[field] })
        return { seq: this.seq, result: null }
      })
    }
  }

  publish(store: 'session' | 'device' | 'workspace', change: Record<string, unknown>) {
    if (store === 'session') this.session = { ...this.session, ...change }
    else if (store === 'workspace') this.workspace = { ...this.workspace, ...change }
    else this.device = { ...this.device!, ...change }
    this.seq += 1
    const ops = Object.entries(change).map(([key, value]) => ({ op: 'set', key, value }))
    act(() => {
      this.shell.internals.receive(
        JSON.stringify({ ui: { kind: 'patch', gen: 1, seq: this.seq, store, ops } }),
      )
    })
  }

  names() {
    return this.intents.map(([name]) => name)
  }
}

// The workspace's modules (the editor and its libraries) are compiled once for the file, which
// takes seconds on a busy machine, outside the first test's time limit.
beforeAll(async () => {
  await import('./workspace')
}, 120_000)

async function startApp(
  session: SessionStore,
  device: DeviceStore | null = null,
  extra: Record<string, unknown> = {},
) {
  const { shell, modules } = await startPage(true, async () => ({
    root: await import('./app_root'),
    protocol: await import('../protocol'),
  }))
  const core = new FakeCore(shell!, session, device, extra)
  await act(async () => {
    modules.protocol.startProtocol()
  })
  // The workspace's chunk as the page has it after its first paint.
  await modules.root.loadWorkspace()
  const reload = vi.fn()
  render(<modules.root.AppRoot reload={reload} />)
  await act(async () => {})
  return { core, reload }
}

describe('application root', () => {
  it('shows the splash alone while the session is restoring', async () => {
    await startApp({ ...signedOut, status: 'restoring' })
    expect(screen.getByTestId('splash')).toBeTruthy()
    expect(screen.queryByTestId('sign-in')).toBeNull()
    expect(screen.queryByTestId('navigator')).toBeNull()
  })

  it('signs in from the sign-in screen and shows what the session reports', async () => {
    const { core } = await startApp(signedOut)
    expect(screen.queryByTestId('splash')).toBeNull()
    const button = screen.getByTestId('sign-in') as HTMLButtonElement
    expect(button.textContent).toBe('Sign in')
    await act(async () => {
      fireEvent.click(button)
    })
    expect(core.names()).toEqual(['session.sign_in'])

    core.publish('session', { status: 'signing_in' })
    expect(button.textContent).toBe('Waiting for your browser…')
    expect(button.disabled).toBe(true)

    core.publish('session', {
      status: 'signed_out',
      error: 'The sign-in was refused (access_denied).',
    })
    expect(screen.getByRole('alert').textContent).toBe('The sign-in was refused (access_denied).')
    expect(button.disabled).toBe(false)

    core.publish('session', { canSignIn: false })
    expect(button.disabled).toBe(true)
    expect(
      screen.getByText('This build has no OAuth client id, so it cannot sign in.'),
    ).toBeTruthy()
  })

  it('shows the workspace under the splash once signed in, and the splash leaves on time', async () => {
    vi.useFakeTimers()
    const { core } = await startApp(signedOut)
    core.publish('session', { status: 'signed_in' })
    await act(async () => {})
    expect(core.names()).toEqual(['workspace.load'])
    expect(screen.getByTestId('navigator')).toBeTruthy()
    expect(screen.getByTestId('splash')).toBeTruthy()
    act(() => vi.advanceTimersByTime(3449))
    expect(screen.getByTestId('splash').className).not.toContain('wrendle-splash-leaving')
    act(() => vi.advanceTimersByTime(1))
    expect(screen.getByTestId('splash').className).toContain('wrendle-splash-leaving')
    act(() => vi.advanceTimersByTime(240))
    expect(screen.queryByTestId('splash')).toBeNull()
  })

  it('shows a failed workspace load with "Try again", which loads again', async () => {
    const { core } = await startApp(signedOut)
    core.workspaceFailures = ['503 — The service is resting']
    core.publish('session', { status: 'signed_in' })
    await act(async () => {})
    expect(screen.getByRole('alert').textContent).toBe('503 — The service is resting')
    expect(screen.queryByTestId('navigator')).toBeNull()
    await act(async () => {
      fireEvent.click(screen.getByText('Try again'))
    })
    expect(core.names()).toEqual(['workspace.load', 'workspace.load'])
    expect(screen.queryByRole('alert')).toBeNull()
    expect(screen.getByTestId('navigator')).toBeTruthy()
  })

  it('opens the writing preferences from the window menu and keeps a change on the device', async () => {
    const { core } = await startApp(
      { ...signedOut, status: 'signed_in' },
      {
        themeMode: 'light',
        language: null,
        layout: {},
        preferences: {},
      },
    )
    expect(screen.queryByRole('dialog')).toBeNull()
    await act(async () => {
      window.dispatchEvent(new CustomEvent('wrendle:open-writing-preferences'))
    })
    expect(screen.getByRole('dialog')).toBeTruthy()
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Reset workspace widths' }))
    })
    expect(core.names()).toContain('device.set_layout')
  })

  it('takes the stored preferences again once they change elsewhere after a change of its own', async () => {
    const { core } = await startApp(
      { ...signedOut, status: 'signed_in' },
      { themeMode: 'light', language: null, layout: {}, preferences: {} },
    )
    await act(async () => {
      window.dispatchEvent(new CustomEvent('wrendle:open-writing-preferences'))
    })
    const paste = () => screen.getByLabelText(/Markup paste/) as HTMLSelectElement
    await act(async () => {
      fireEvent.change(paste(), { target: { value: 'line-breaks' } })
    })
    expect(paste().value).toBe('line-breaks')
    await act(async () => {
      // The editor's view switch keeps the whole record, with a paste mode of its own.
      core.publish('device', { preferences: { markupPasteMode: 'auto', editorViewMode: 'markup' } })
    })
    expect(paste().value).toBe('auto')
  })

  it('shows the author in the account menu and signs out, then loads the page again', async () => {
    const { core, reload } = await startApp({
      ...signedOut,
      status: 'signed_in',
      profile: { name: 'Ada Byron King', email: 'ada@example.org', picture: null },
    })
    const button = screen.getAllByTestId('account-button')[0]
    expect(button.textContent).toBe('AB')
    fireEvent.click(button)
    expect(screen.getByTestId('account-name').textContent).toBe('Ada Byron King')
    expect(screen.getByTestId('account-email').textContent).toBe('ada@example.org')
    fireEvent.mouseDown(document.body)
    expect(screen.queryByTestId('account-menu')).toBeNull()

    fireEvent.click(button)
    await act(async () => {
      fireEvent.click(screen.getByTestId('sign-out'))
    })
    expect(core.names()).toEqual(['workspace.load', 'session.sign_out'])
    expect(reload).toHaveBeenCalledTimes(1)
  })
})

describe('settings kept on the device', () => {
  const device: DeviceStore = {
    themeMode: 'dark',
    language: 'de',
    layout: { leftWidth: 30, leftCollapsed: 'yes' },
    preferences: {},
  }
  const signedIn: SessionStore = { ...signedOut, status: 'signed_in' }

  it('start from the boot snapshot before the store arrives: theme and language', async () => {
    window.__WRENDLE_BOOT__ = device
    await startApp(signedIn)
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    expect(screen.getByRole('group', { name: 'Designmodus' })).toBeTruthy()
  })

  it('send each change to the core, and the page follows the store', async () => {
    const { core } = await startApp(signedIn, { ...device, language: null })
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Light mode' }))
    })
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    expect(core.intents).toContainEqual(['device.set_theme', { themeMode: 'light' }])

    // A damaged field of the stored layout reads as its default; collapsing sends the whole record.
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Collapse Editorial Desk' }))
    })
    expect(core.intents).toContainEqual([
      'device.set_layout',
      {
        layout: {
          leftWidth: 30,
          rightWidth: null,
          aiChatWidth: 384,
          leftCollapsed: false,
          rightCollapsed: true,
        },
      },
    ])

    fireEvent.click(screen.getAllByRole('button', { name: 'English' })[0])
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitemradio', { name: 'Français' }))
    })
    expect(core.intents).toContainEqual(['device.set_language', { language: 'fr' }])
    expect(screen.getByRole('group', { name: 'Mode du thème' })).toBeTruthy()
  })
})

describe('account initials', () => {
  it.each([
    ['first letters of the first two words', { name: 'mary ann evans', email: '' }, 'MA'],
    ['one word', { name: 'Colette', email: 'c@example.org' }, 'C'],
    ['the email without a name', { name: '', email: 'george@example.org' }, 'G'],
    ['neither', { name: ' ', email: '' }, '?'],
  ])('%s', async (_, profile, expected) => {
    const { initials } = await import('../views/session/account_menu')
    expect(initials({ ...profile, picture: null })).toBe(expected)
    expect(initials(null)).toBe('?')
  })
})

describe('the navigator in the frame', () => {
  const stores = {
    navigator: sampleNavigator(),
    offline: { pendingCount: 1, journal: [{ kind: 'queued' }] },
    saveStatus: { status: 'saving', scope: 'project', message: null, quiet: false },
  }

  it('draws the stores in the columns and the header, and sends their intents', async () => {
    const { core } = await startApp({ ...signedOut, status: 'signed_in' }, null, stores)
    const navigator = screen.getByTestId('navigator')
    expect(navigator.querySelector('[data-nav-row="project:p1"]')?.textContent).toContain(
      'The City2 documents',
    )
    expect(screen.getByTestId('save-status').textContent).toBe('Saving project...')
    expect(screen.getByTestId('offline-badge').textContent).toBe('Saved on this device')
    expect(window.wrendleOffline?.()).toEqual([{ kind: 'queued' }])
    expect(screen.getByTestId('workspace-content').querySelector('select')).not.toBeNull()
    await act(async () => {
      fireEvent.click(navigator.querySelector('[data-nav-row="project:p3"]')!)
      fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true })
      fireEvent.keyDown(document.body, { key: 'N', ctrlKey: true, shiftKey: true })
    })
    expect(core.intents.filter(([name]) => name.startsWith('navigator.'))).toEqual([
      ['navigator.selectProject', { projectId: 'p3' }],
      ['navigator.createDocument', {}],
    ])
  })

  it('opens the new-project dialog from the Library, where Ctrl+N does nothing', async () => {
    const { core } = await startApp({ ...signedOut, status: 'signed_in' }, null, stores)
    fireEvent.click(screen.getByRole('button', { name: 'Start a project' }))
    expect(screen.getByRole('dialog', { name: 'Start a project' })).toBeTruthy()
    await act(async () => {
      fireEvent.keyDown(screen.getByRole('textbox', { name: 'Project name' }), {
        key: 'n',
        ctrlKey: true,
      })
    })
    expect(core.names()).not.toContain('navigator.createDocument')
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))
    expect(screen.queryByRole('dialog')).toBeNull()
  })
})
