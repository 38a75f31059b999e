// The editor inside a page attached to a core (a FakeShell answering as the core would): the
// `editor` and `device` stores reach it, and its intents reach the core as JSON.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import type { DeviceStore, EditorStore } from '../../protocol/stores'
import { FakeShell } from '../../test/fake_shell'
import { startPage } from '../../test/inside_shell'
import { sampleNavigator } from '../navigator/fixtures'
import { editorStore } from './fixtures'

afterEach(() => {
  cleanup()
  FakeShell.detach()
})

const editor: EditorStore = editorStore({
  load: {
    serial: 1,
    baseSeq: 0,
    reason: 'open',
    tree: {
      type: 'doc',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: 'It rained all night.' }] }],
    },
    markdown: 'It rained all night.',
  },
})

/** A core publishing `device` and `editor`, keeping the preferences it is sent. */
function fakeCore(shell: FakeShell, device: DeviceStore) {
  let seq = 0
  const intents: [string, Record<string, unknown>][] = []
  shell.handle('ui.attach', () => ({ gen: 1, seq, stores: { device, editor } }))
  const publish = (store: string, key: string, value: unknown) => {
    seq += 1
    const ops = [{ op: 'set', key, value }]
    shell.internals.receive(JSON.stringify({ ui: { kind: 'patch', gen: 1, seq, store, ops } }))
  }
  for (const name of ['device.set_preferences', 'editor.visible', 'editor.snapshot']) {
    shell.handle(name, (args: Record<string, unknown>) => {
      const { gen, ...rest } = args
      expect(gen).toBe(1)
      intents.push([name, rest])
      if (name === 'device.set_preferences') publish('device', 'preferences', args.preferences)
      return { seq, result: name === 'editor.snapshot' ? { seq: args.seq } : null }
    })
  }
  return intents
}

async function startSlot(device: DeviceStore) {
  const { shell, modules } = await startPage(true, async () => ({
    slot: await import('./editor_slot'),
    protocol: await import('../../protocol'),
    i18n: await import('../../i18n'),
  }))
  const intents = fakeCore(shell!, device)
  await act(async () => {
    modules.protocol.startProtocol()
  })
  const { EditorSlot } = modules.slot
  const { LocaleProvider, i18n } = modules.i18n
  const project = sampleNavigator().projects[1]
  render(
    <LocaleProvider i18n={i18n}>
      <EditorSlot project={project} send={modules.protocol.sendIntent} />
    </LocaleProvider>,
  )
  await act(async () => {})
  return intents
}

describe('the editor in the page', () => {
  const device: DeviceStore = {
    themeMode: 'light',
    language: null,
    layout: {},
    preferences: { editorViewMode: 'markup', fontSize: 21 },
  }

  it('opens the document in the stored view and reports the page visible', async () => {
    const intents = await startSlot(device)
    const content = screen.getByTestId('editor').querySelector('.wrendle-markdown-markup')
    expect(content?.querySelector('.cm-content')?.textContent).toBe('It rained all night.')
    expect(screen.getByRole('button', { name: 'Markup view' }).getAttribute('aria-pressed')).toBe(
      'true',
    )
    expect(intents).toContainEqual(['editor.visible', { visible: true }])
  })

  it('keeps a chosen view as the preferences dialog keeps a change: the whole record', async () => {
    const intents = await startSlot(device)
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Hybrid view' }))
    })
    const kept = intents.find(([name]) => name === 'device.set_preferences')?.[1]
    expect(kept?.preferences).toMatchObject({ editorViewMode: 'hybrid', fontSize: 21 })
    expect(screen.getByRole('button', { name: 'Hybrid view' }).getAttribute('aria-pressed')).toBe(
      'true',
    )
    // The text moved to the hybrid view's surface unchanged, and nothing needed saving.
    const hybrid = screen.getByTestId('editor').querySelector('.wrendle-markdown-hybrid')
    expect(hybrid?.querySelector('.cm-content')?.textContent).toBe('It rained all night.')
    expect(screen.getByTestId('editor').querySelectorAll('.cm-editor')).toHaveLength(1)
    expect(intents.filter(([name]) => name === 'editor.snapshot')).toEqual([])
  })

  it('opens the formatted view and draws its context menu in the page language', async () => {
    const intents = await startSlot({ ...device, preferences: { editorViewMode: 'formatted' } })
    const editable = screen.getByTestId('editor').querySelector('.ProseMirror')!
    expect(editable.textContent).toBe('It rained all night.')
    await act(async () => {
      fireEvent.contextMenu(editable, { clientX: 5, clientY: 5 })
    })
    const menu = screen.getByTestId('editor-context-menu')
    expect(menu.querySelectorAll('button')[0].textContent).toBe('Cut')
    expect(screen.getByRole('menuitemcheckbox', { name: 'Formatted' })).toBeTruthy()
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitemcheckbox', { name: 'Markup' }))
    })
    const kept = intents.find(([name]) => name === 'device.set_preferences')?.[1]
    expect(kept?.preferences).toMatchObject({ editorViewMode: 'markup' })
  })
})
