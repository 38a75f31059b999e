import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import { TitleField } from './editor_parts'
import type { EditorStore } from '../../protocol/stores'
import { editorStore } from './fixtures'

afterEach(cleanup)

const i18n = new I18n(buildCatalogs())

function show(store: EditorStore) {
  const send = vi.fn(() => Promise.resolve(null))
  render(
    <LocaleProvider i18n={i18n}>
      <TitleField editor={store} send={send} />
    </LocaleProvider>,
  )
  return send
}

describe('the title field', () => {
  it.each([
    ['Enter renames with the trimmed title', '  The Tide Clock ', 'Enter', 'The Tide Clock'],
    ['leaving the field renames', 'Low Water', 'blur', 'Low Water'],
    ['an unchanged title sends nothing', 'Opening', 'Enter', null],
    ['Escape puts the stored title back', 'Scrap', 'Escape', null],
  ] as const)('%s', (_label, typed, how, renamed) => {
    const send = show(editorStore({}))
    const field = screen.getByLabelText('Document title') as HTMLInputElement
    field.focus()
    fireEvent.change(field, { target: { value: typed } })
    if (how === 'blur') fireEvent.blur(field)
    else fireEvent.keyDown(field, { key: how })
    if (how === 'Escape') {
      expect(field.value).toBe('Opening')
      fireEvent.blur(field)
    }
    if (renamed === null) expect(send).not.toHaveBeenCalled()
    else expect(send).toHaveBeenCalledWith('navigator.rename', { id: 'd1', title: renamed })
  })

  it('shows "Untitled" for an empty title and the heading for the Brief', () => {
    show(editorStore({ title: '' }))
    expect((screen.getByLabelText('Document title') as HTMLInputElement).placeholder).toBe(
      'Untitled',
    )
    cleanup()
    show(editorStore({ mode: 'projectBrief' }))
    expect(screen.getByRole('heading').textContent).toBe('Project Brief')
  })
})
