import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider, type Language } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import type { NavigatorStore } from '../../protocol/stores'
import { NewProjectDialog, RemoveProjectDialog } from './dialogs'
import { sampleNavigator } from './fixtures'
import { Navigator, type Send } from './navigator'

// jsdom has no DragEvent; a MouseEvent carries clientY, which the drop rules read.
class TestDragEvent extends MouseEvent {
  dataTransfer = null
}
window.DragEvent ??= TestDragEvent as unknown as typeof DragEvent

afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

const catalogs = buildCatalogs()

function withLocale(children: ReactNode, language: Language = 'en') {
  const i18n = new I18n(catalogs)
  const view = render(<LocaleProvider i18n={i18n}>{children}</LocaleProvider>)
  act(() => i18n.activate(language))
  return view
}

function showNavigator(nav = sampleNavigator(), language: Language = 'en') {
  const send = vi.fn<Send>(() => Promise.resolve(null))
  const onStartProject = vi.fn()
  const view = withLocale(
    <Navigator nav={nav} send={send} onStartProject={onStartProject} />,
    language,
  )
  const rerender = (next: NavigatorStore) =>
    view.rerender(
      <LocaleProvider i18n={new I18n(catalogs)}>
        <Navigator nav={next} send={send} onStartProject={onStartProject} />
      </LocaleProvider>,
    )
  const sent = () => send.mock.calls.map(([name, args]) => [name, args])
  return { send, sent, onStartProject, rerender }
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-nav-row="${id}"]`)!

describe('clicks', () => {
  it.each([
    [
      'a document',
      'd4',
      {},
      ['navigator.selectDocument', { documentId: 'd4', toggle: false, range: false }],
    ],
    [
      'a document with Ctrl',
      'd4',
      { ctrlKey: true },
      ['navigator.selectDocument', { documentId: 'd4', toggle: true, range: false }],
    ],
    [
      'a document with Cmd',
      'd4',
      { metaKey: true },
      ['navigator.selectDocument', { documentId: 'd4', toggle: true, range: false }],
    ],
    [
      'a document with Shift',
      'd2',
      { shiftKey: true },
      ['navigator.selectDocument', { documentId: 'd2', toggle: false, range: true }],
    ],
    ['a folder', 'tree:f2', {}, ['navigator.selectFolder', { folderId: 'f2', shift: false }]],
    [
      'a folder with Shift',
      'tree:f2',
      { shiftKey: true },
      ['navigator.selectFolder', { folderId: 'f2', shift: true }],
    ],
    [
      'a system folder',
      'tree:s3',
      { shiftKey: true },
      ['navigator.selectFolder', { folderId: 's3', shift: false }],
    ],
    ['the Brief', 'brief', {}, ['navigator.selectProjectView', { projectId: 'p1', tab: 'brief' }]],
    ['a project', 'project:p3', {}, ['navigator.selectProject', { projectId: 'p3' }]],
  ] as const)('on %s sends its intent', (_label, id, keys, intent) => {
    const { sent } = showNavigator()
    // Section rows of the listing share ids with tree rows: the first is the tree's.
    fireEvent.click(row(id), keys)
    expect(sent()).toEqual([intent])
  })

  it('on a section header selects that folder, with Shift its documents', () => {
    const { sent } = showNavigator()
    const listing = screen.getByRole('listbox', { name: 'The City' })
    fireEvent.click(within(listing).getByText('Part One'), { shiftKey: true })
    expect(sent()).toEqual([['navigator.selectFolder', { folderId: 'f1', shift: true }]])
  })
})

describe('the listing and the tree', () => {
  it('shows documents, then section headers with their counts, indented by depth', () => {
    showNavigator()
    const listing = screen.getByRole('listbox', { name: 'The City' })
    const rows = within(listing).getAllByRole('option')
    expect(rows.map((r) => r.textContent)).toEqual([
      'Opening',
      'Interlude',
      'Part One1',
      'Arrival',
      'Chapter 10',
    ])
    expect(rows.map((r) => r.style.paddingLeft)).toEqual([
      '0.5rem',
      '0.5rem',
      '0.5rem',
      '1.4rem',
      '1.4rem',
    ])
    expect(rows.map((r) => r.getAttribute('aria-selected'))).toEqual([
      'true',
      'false',
      'false',
      'true',
      'false',
    ])
    expect(rows[0].getAttribute('aria-current')).toBe('true')
  })

  it('shows the Brief with its state, the system folders with their card counts, then folders', () => {
    showNavigator(undefined, 'it')
    const tree = screen.getByRole('tree', { name: 'Cartelle' })
    expect(
      within(tree)
        .getAllByRole('treeitem')
        .map((r) => r.textContent),
    ).toEqual(['Scheda', 'Personaggi3', 'Luoghi0', 'Carta1', 'Fonti2', 'Part One', 'Chapter 1'])
    expect(screen.getByTestId('brief-state').dataset.state).toBe('draft')
    expect(row('tree:f2').getAttribute('aria-level')).toBe('2')
  })

  it.each([
    ['en', 2, '2 documents'],
    ['en', 1, '1 document'],
    ['de', 1, '1 Dokument'],
    ['fr', 0, '0 document'],
  ] as const)('the selected project counts its documents (%s, %d)', (language, count, text) => {
    const nav = sampleNavigator()
    nav.projects[0].documentCount = count
    showNavigator(nav, language)
    expect(row('project:p1').textContent).toContain(text)
    expect(row('project:p2').textContent).toBe('Sample')
  })

  it('shows the placeholder row in its folder while a document is created', () => {
    showNavigator(sampleNavigator({ creating: { kind: 'document', folderId: 'f1' } }))
    const listing = screen.getByRole('listbox', { name: 'The City' })
    const texts = [...listing.children].map((r) => r.textContent)
    expect(texts).toEqual([
      'Opening',
      'Interlude',
      'Part One1',
      'Arrival',
      'New document',
      'Chapter 10',
    ])
  })

  it('asks for a new document and a new folder in the listed folder', () => {
    const { sent } = showNavigator(
      sampleNavigator({
        listing: { ...sampleNavigator().listing!, folderId: 'f1', title: 'Part One' },
      }),
    )
    fireEvent.click(screen.getByRole('button', { name: 'New document' }))
    fireEvent.click(screen.getByRole('button', { name: 'New folder' }))
    expect(sent()).toEqual([
      ['navigator.createDocument', { folderId: 'f1' }],
      ['navigator.createFolder', { parentId: 'f1', title: 'New folder' }],
    ])
  })
})

describe('renaming in the listing header', () => {
  const header = () => screen.getByRole('heading', { name: /The City|Part One|Characters/ })
  const field = () => screen.getByRole('textbox')

  it.each([
    [
      'Enter commits',
      'Ville',
      (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Enter' }),
      [['navigator.renameProject', { projectId: 'p1', name: 'Ville' }]],
    ],
    [
      'leaving the field commits, trimmed',
      '  Ville ',
      (input: HTMLElement) => fireEvent.blur(input),
      [['navigator.renameProject', { projectId: 'p1', name: 'Ville' }]],
    ],
    [
      'Escape restores',
      'Ville',
      (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Escape' }),
      [],
    ],
    [
      'an empty name does nothing',
      '   ',
      (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Enter' }),
      [],
    ],
    [
      'an unchanged name does nothing',
      ' The City ',
      (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Enter' }),
      [],
    ],
  ])('%s', (_label, text, leave, intents) => {
    const { sent } = showNavigator()
    fireEvent.click(header())
    fireEvent.change(field(), { target: { value: text } })
    leave(field())
    expect(sent()).toEqual(intents)
    expect(screen.queryByRole('textbox')).toBeNull()
    expect(header().textContent).toBe('The City')
  })

  it('renames the selected folder, and F2 opens the field', () => {
    const { sent } = showNavigator(
      sampleNavigator({
        listing: { ...sampleNavigator().listing!, folderId: 'f1', title: 'Part One' },
      }),
    )
    fireEvent.keyDown(header(), { key: 'F2' })
    fireEvent.change(field(), { target: { value: 'Part Two' } })
    fireEvent.keyDown(field(), { key: 'Enter' })
    expect(sent()).toEqual([['navigator.rename', { id: 'f1', title: 'Part Two' }]])
  })

  it('a system folder name cannot be edited', () => {
    showNavigator(
      sampleNavigator({
        listing: { folderId: 's1', title: 'Characters', editable: false, rows: [] },
      }),
    )
    fireEvent.click(header())
    fireEvent.keyDown(header(), { key: 'F2' })
    expect(screen.queryByRole('textbox')).toBeNull()
  })
})

/** A drag from one row to a point of another, whose box is 0–30 px high. */
function dragTo(from: HTMLElement, to: HTMLElement, clientY = 20) {
  to.getBoundingClientRect = () => ({ top: 0, height: 30, bottom: 30 }) as DOMRect
  fireEvent.dragStart(from)
  fireEvent.dragOver(to, { clientY })
  fireEvent.drop(to, { clientY })
}

describe('drag and drop', () => {
  it.each([
    [
      'a selected document drags the selection, before a row',
      'd1',
      'd4',
      5,
      { documentIds: ['d1', 'd2'], before: 'd4' },
    ],
    ['an unselected document drags itself', 'd4', 'd1', 5, { documentIds: ['d4'], before: 'd1' }],
    [
      'onto the top 40% of a folder: before it',
      'd4',
      'tree:f2',
      11,
      { documentIds: ['d4'], before: 'f2' },
    ],
    [
      'onto the rest of a folder: into it',
      'd4',
      'tree:f2',
      12,
      { documentIds: ['d4'], into: 'f2' },
    ],
    ['a folder into another', 'tree:f2', 'tree:f1', 25, { documentIds: ['f2'], into: 'f1' }],
    [
      'onto the selected project: to the top level',
      'd2',
      'project:p1',
      25,
      { documentIds: ['d1', 'd2'], into: null },
    ],
  ] as const)('%s', (_label, from, to, y, args) => {
    const { sent } = showNavigator()
    dragTo(row(from), row(to), y)
    expect(sent()).toEqual([['navigator.move', args]])
  })

  it('a section header takes documents into its folder; empty space into the listed one', () => {
    const { sent } = showNavigator(
      sampleNavigator({
        listing: { ...sampleNavigator().listing!, folderId: 'f9', title: 'Part Nine' },
      }),
    )
    const listing = screen.getByRole('listbox', { name: 'Part Nine' })
    dragTo(row('d4'), within(listing).getByText('Chapter 1').parentElement!)
    dragTo(row('d4'), screen.getByTestId('listing-rest'))
    dragTo(row('d4'), screen.getByRole('heading', { name: 'Part Nine' }).parentElement!)
    expect(sent()).toEqual([
      ['navigator.move', { documentIds: ['d4'], into: 'f2' }],
      ['navigator.move', { documentIds: ['d4'], into: 'f9' }],
      ['navigator.move', { documentIds: ['d4'], into: 'f9' }],
    ])
  })

  it.each([
    ['a system folder', 'tree:s1'],
    ['the Brief', 'brief'],
    ['another project', 'project:p2'],
    ['a dragged row itself', 'd2'],
  ])('never drops onto %s', (_label, to) => {
    const { sent } = showNavigator()
    dragTo(row('d1'), row(to))
    expect(sent()).toEqual([])
  })

  it('shows "Drop inside" over the lower part of a folder, a line over its top', () => {
    showNavigator()
    const folder = row('tree:f1')
    folder.getBoundingClientRect = () => ({ top: 0, height: 30 }) as DOMRect
    fireEvent.dragStart(row('d4'))
    fireEvent.dragOver(folder, { clientY: 20 })
    expect(folder.textContent).toContain('Drop inside')
    fireEvent.dragOver(folder, { clientY: 5 })
    expect(folder.textContent).not.toContain('Drop inside')
    expect(folder.classList.contains('wrendle-drop-before')).toBe(true)
    fireEvent.dragEnd(row('d4'))
    expect(folder.classList.contains('wrendle-drop-before')).toBe(false)
  })

  it.each([
    [
      'onto the lower half of the last row: to the end',
      'project:p1',
      'project:p3',
      25,
      ['p2', 'p3', 'p1'],
    ],
    ['onto the upper half of the first row', 'project:p3', 'project:p1', 5, ['p3', 'p1', 'p2']],
    ['where it already is', 'project:p1', 'project:p2', 5, null],
  ] as const)('reorders the Library %s', (_label, from, to, y, order) => {
    const { sent } = showNavigator()
    dragTo(row(from), row(to), y)
    expect(sent()).toEqual(order ? [['navigator.reorderProjects', { projectIds: order }]] : [])
  })
})

describe('keyboard', () => {
  it('moves through the rows with the arrows, one row in the tab order', () => {
    showNavigator()
    const listing = screen.getByRole('listbox', { name: 'The City' })
    const tabStops = () =>
      [...listing.querySelectorAll<HTMLElement>('[data-nav-row]')]
        .filter((r) => r.tabIndex === 0)
        .map((r) => r.dataset.navRow)
    expect(tabStops()).toEqual(['d1'])
    row('d1').focus()
    fireEvent.keyDown(row('d1'), { key: 'ArrowDown' })
    expect(document.activeElement).toBe(row('d4'))
    expect(tabStops()).toEqual(['d4'])
    fireEvent.keyDown(document.activeElement!, { key: 'End' })
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' })
    expect(document.activeElement?.textContent).toBe('Chapter 10')
    fireEvent.keyDown(document.activeElement!, { key: 'Home' })
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' })
    expect(document.activeElement).toBe(row('d1'))
    const tree = screen.getByRole('tree')
    row('brief').focus()
    fireEvent.keyDown(row('brief'), { key: 'ArrowDown' })
    expect(document.activeElement).toBe(within(tree).getByText('Characters').parentElement)
  })

  it('Right and Left cross between the tree and the listing', () => {
    showNavigator()
    row('tree:f1').focus()
    fireEvent.keyDown(row('tree:f1'), { key: 'ArrowRight' })
    expect(document.activeElement).toBe(row('d1'))
    fireEvent.keyDown(row('d1'), { key: 'ArrowLeft' })
    expect(document.activeElement).toBe(row('tree:f1')) // the row the tree had last
    row('project:p2').focus()
    fireEvent.keyDown(row('project:p2'), { key: 'ArrowRight' })
    expect(document.activeElement).toBe(row('d1'))
  })

  it.each([
    [
      'Enter on a document opens it alone',
      'd4',
      'Enter',
      [['navigator.selectDocument', { documentId: 'd4', toggle: false, range: false }]],
    ],
    [
      'Enter on a folder opens it',
      'tree:f2',
      'Enter',
      [['navigator.selectFolder', { folderId: 'f2', shift: false }]],
    ],
    ['Delete on a document trashes it', 'd4', 'Delete', [['navigator.trash', { id: 'd4' }]]],
    ['Delete on a folder trashes it', 'tree:f1', 'Delete', [['navigator.trash', { id: 'f1' }]]],
    ['Delete on a system folder does nothing', 'tree:s1', 'Delete', []],
  ] as const)('%s', (_label, id, key, intents) => {
    const { sent } = showNavigator()
    row(id).focus()
    fireEvent.keyDown(row(id), { key })
    expect(sent()).toEqual(intents)
  })

  it.each([
    [
      'Ctrl+D on a document duplicates it',
      'd4',
      { ctrlKey: true },
      [['navigator.duplicate', { documentId: 'd4' }]],
    ],
    [
      'Cmd+D on a document duplicates it',
      'd4',
      { metaKey: true },
      [['navigator.duplicate', { documentId: 'd4' }]],
    ],
    ['Ctrl+Shift+D does nothing', 'd4', { ctrlKey: true, shiftKey: true }, []],
    ['Ctrl+D on a folder does nothing', 'tree:f1', { ctrlKey: true }, []],
  ] as const)('%s', (_label, id, modifiers, intents) => {
    const { sent } = showNavigator()
    row(id).focus()
    fireEvent.keyDown(row(id), { key: 'd', ...modifiers })
    expect(sent()).toEqual(intents)
  })

  it('F2 renames the focused folder in place and gives the keyboard back to it', () => {
    const { sent } = showNavigator()
    row('tree:f2').focus()
    fireEvent.keyDown(row('tree:f2'), { key: 'F2' })
    const input = screen.getByRole('textbox', { name: 'Folder name' })
    expect(document.activeElement).toBe(input)
    fireEvent.change(input, { target: { value: 'Chapter One' } })
    fireEvent.keyDown(input, { key: 'Enter' })
    expect(sent()).toEqual([['navigator.rename', { id: 'f2', title: 'Chapter One' }]])
    expect(document.activeElement).toBe(row('tree:f2'))
  })

  it('Delete on a project asks before removing it', () => {
    const { sent } = showNavigator()
    row('project:p1').focus()
    fireEvent.keyDown(row('project:p1'), { key: 'Delete' })
    fireEvent.click(screen.getByRole('button', { name: 'Move to Trash' }))
    expect(sent()).toEqual([['navigator.removeProject', { projectId: 'p1' }]])
  })
})

describe('the undo notice and the Trash button', () => {
  const notice = (serial: number, title = 'Old draft') =>
    sampleNavigator({ notice: { serial, title, kind: 'document', id: 'd9' } })

  it('stays 6 s; a new serial starts again; Undo sends its serial', () => {
    vi.useFakeTimers()
    const { sent, rerender } = showNavigator(notice(1))
    expect(screen.getByRole('status').textContent).toBe('"Old draft" moved to TrashUndo')
    act(() => vi.advanceTimersByTime(5999))
    expect(screen.queryByRole('status')).not.toBeNull()
    act(() => vi.advanceTimersByTime(1))
    expect(screen.queryByRole('status')).toBeNull()
    rerender(notice(2, 'Chapter 3'))
    act(() => vi.advanceTimersByTime(3000))
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }))
    expect(sent()).toEqual([['navigator.undoTrash', { serial: 2 }]])
    expect(screen.queryByRole('status')).toBeNull()
  })

  it('the Trash button flashes for 2.4 s each time the count goes up', () => {
    vi.useFakeTimers()
    const { rerender } = showNavigator(sampleNavigator({ trashFlash: 3 }))
    const button = screen.getByRole('button', { name: 'Open Trash' })
    expect(button.title).toBe('Trash')
    expect(button.classList.contains('wrendle-flash')).toBe(false)
    rerender(sampleNavigator({ trashFlash: 4 }))
    expect(button.classList.contains('wrendle-flash')).toBe(true)
    act(() => vi.advanceTimersByTime(2399))
    expect(button.classList.contains('wrendle-flash')).toBe(true)
    act(() => vi.advanceTimersByTime(1))
    expect(button.classList.contains('wrendle-flash')).toBe(false)
  })
})

describe('dialogs', () => {
  it.each([
    [
      'the sample',
      1,
      'Remove the sample project?',
      'The sample and everything in it are permanently removed.',
      'Remove',
    ],
    [
      'any other project',
      0,
      'Move "The City" to the Trash?',
      'The project and its documents can be restored from the Trash for 30 days.',
      'Move to Trash',
    ],
  ])('removing %s asks first', (_label, index, title, text, action) => {
    const nav = sampleNavigator()
    const onConfirm = vi.fn()
    const onClose = vi.fn()
    withLocale(
      <RemoveProjectDialog project={nav.projects[index]} onConfirm={onConfirm} onClose={onClose} />,
    )
    const dialog = screen.getByRole('dialog', { name: title })
    expect(dialog.textContent).toContain(text)
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }))
    expect(onConfirm).not.toHaveBeenCalled()
    fireEvent.click(within(dialog).getByRole('button', { name: action }))
    expect(onConfirm).toHaveBeenCalledTimes(1)
    expect(onClose).toHaveBeenCalledTimes(2)
  })

  it('a new project needs a name, sends the trimmed fields and shows "Creating..."', async () => {
    let finish = () => {}
    const onCreate = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)))
    const onClose = vi.fn()
    withLocale(<NewProjectDialog onCreate={onCreate} onClose={onClose} />)
    const dialog = screen.getByRole('dialog', { name: 'Start a project' })
    for (const text of [
      'New project',
      'Give Wrendle enough shape to create a quiet workspace and a first brief.',
      'Saved as the Project Brief. You can rewrite it later.',
    ]) {
      expect(dialog.textContent).toContain(text)
    }
    const name = screen.getByRole('textbox', { name: 'Project name' }) as HTMLInputElement
    expect(name.placeholder).toBe('Example: The City Without Echoes')
    const brief = screen.getByRole('textbox', { name: 'Starting brief' }) as HTMLTextAreaElement
    expect(brief.rows).toBe(7)
    const kind = screen.getByRole('combobox', { name: 'Project kind' }) as HTMLSelectElement
    expect(kind.value).toBe('fiction')
    expect([...kind.options].map((o) => o.text)).toEqual([
      'Fiction',
      'Non-fiction',
      'Script',
      'Comic',
      'Game',
      'Other',
    ])
    const create = screen.getByRole('button', { name: 'Create project' }) as HTMLButtonElement
    expect(create.disabled).toBe(true)
    fireEvent.change(name, { target: { value: '   ' } })
    expect(create.disabled).toBe(true)
    fireEvent.change(name, { target: { value: '  Echoes ' } })
    fireEvent.change(kind, { target: { value: 'script' } })
    fireEvent.change(brief, { target: { value: ' A city. ' } })
    expect(create.disabled).toBe(false)
    fireEvent.click(create)
    expect(onCreate).toHaveBeenCalledWith({ name: 'Echoes', kind: 'script', brief: 'A city.' })
    expect(create.textContent).toBe('Creating...')
    expect(create.disabled).toBe(true)
    expect(onClose).not.toHaveBeenCalled()
    await act(async () => finish())
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('"Start a project" in the Library opens the dialog', () => {
    const { onStartProject } = showNavigator()
    fireEvent.click(screen.getByRole('button', { name: 'Start a project' }))
    expect(onStartProject).toHaveBeenCalledTimes(1)
  })
})
