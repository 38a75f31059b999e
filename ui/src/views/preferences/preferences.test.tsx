import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import { PreferencesDialog } from './preferences_dialog'
import {
  DEFAULT_PREFERENCES,
  fontFamily,
  overlayPreferences,
  sliderText,
  surfaceAttributes,
  surfaceStyle,
  type WritingPreferences,
} from './writing_preferences'

afterEach(cleanup)

describe('the record', () => {
  it.each([
    ['nothing stored', undefined, {}, false],
    [
      'an older record without the view mode opens the hybrid view',
      { fontSize: 20 },
      { fontSize: 20, editorViewMode: 'hybrid' },
      false,
    ],
    [
      'an indent that is not a number is 1.45',
      { paragraphIndent: 'wide' },
      { paragraphIndent: 1.45 },
      true,
    ],
    [
      'an unknown preset keeps the default',
      { fontPreset: 'comic' },
      { fontPreset: 'literary-serif' },
      true,
    ],
    ['a size out of range keeps the default', { fontSize: 90 }, { fontSize: 18 }, true],
    ['a record that is not an object', '[1,2]', {}, true],
  ])('%s', (_, stored, expected, repaired) => {
    const result = overlayPreferences(stored)
    expect(result.preferences).toEqual({ ...DEFAULT_PREFERENCES, ...expected })
    expect(result.repaired).toBe(repaired)
  })

  it.each([
    [{ fontPreset: 'custom', customFontFamily: '   ' }, 'Georgia, "Times New Roman", Times, serif'],
    [
      { fontPreset: 'custom', customFontFamily: ' "Iowan Old Style", serif ' },
      '"Iowan Old Style", serif',
    ],
    [
      { fontPreset: 'mono' },
      '"SFMono-Regular", Consolas, "Liberation Mono", ui-monospace, monospace',
    ],
  ] as const)('font family of %j', (patch, family) => {
    expect(fontFamily({ ...DEFAULT_PREFERENCES, ...patch })).toBe(family)
  })

  it.each([
    ['fontSize', 18, '18px'],
    ['lineHeight', 1.85, '1.85'],
    ['lineHeight', 2, '2'],
    ['paragraphIndent', 1.5, '1.50em'],
    ['columnWidth', 72, '72%'],
  ] as const)('slider %s at %d reads %s', (field, value, text) => {
    expect(sliderText(field, value)).toBe(text)
  })

  it('reaches the writing surface as custom properties and data attributes', () => {
    const preferences: WritingPreferences = {
      ...DEFAULT_PREFERENCES,
      fontSize: 20,
      showSpaces: true,
    }
    expect(surfaceStyle(preferences)).toMatchObject({
      '--wrendle-editor-font-size': '20px',
      '--wrendle-editor-line-height': '1.85',
      '--wrendle-editor-column-width': '72cqw',
      '--wrendle-editor-max-width': '760px',
      '--wrendle-editor-paragraph-indent': '1.45em',
    })
    expect(surfaceAttributes(preferences, 'hybrid')).toEqual({
      'data-paragraph-style': 'book',
      'data-show-paragraph-numbers': 'false',
      'data-show-spaces': 'true',
      'data-show-line-endings': 'false',
    })
    expect(surfaceAttributes(preferences, 'markup')).toEqual({
      'data-paragraph-style': 'web',
      'data-show-paragraph-numbers': 'false',
    })
  })
})

describe('the dialog', () => {
  function Harness({ resetWidths }: { resetWidths: () => void }) {
    const [preferences, setPreferences] = useState(DEFAULT_PREFERENCES)
    return (
      <LocaleProvider i18n={new I18n(buildCatalogs())}>
        <PreferencesDialog
          preferences={preferences}
          setPreference={(field, value) =>
            setPreferences((current) => ({ ...current, [field]: value }))
          }
          resetPreferences={() => setPreferences(DEFAULT_PREFERENCES)}
          resetWorkspaceWidths={resetWidths}
          onClose={() => {}}
        />
      </LocaleProvider>
    )
  }

  it('applies every change at once, in the preview too, and resets', () => {
    const resetWidths = vi.fn()
    render(<Harness resetWidths={resetWidths} />)
    const preview = screen.getByTestId('preferences-preview')
    fireEvent.change(screen.getByLabelText('Font size'), { target: { value: '24' } })
    expect(preview.style.fontSize).toBe('24px')
    expect(screen.getByText('24px')).toBeTruthy()
    fireEvent.change(screen.getByLabelText('Font family'), { target: { value: 'custom' } })
    fireEvent.change(screen.getByLabelText(/Custom font stack/), {
      target: { value: 'Palatino, serif' },
    })
    expect(preview.style.fontFamily).toBe('Palatino, serif')
    fireEvent.click(screen.getByRole('button', { name: 'Reset preferences' }))
    expect(preview.style.fontSize).toBe('18px')
    expect(screen.queryByLabelText(/Custom font stack/)).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Reset workspace widths' }))
    expect(resetWidths).toHaveBeenCalledTimes(1)
  })

  it('hides the indent slider for the web style', () => {
    render(<Harness resetWidths={() => {}} />)
    expect(screen.getByLabelText('Paragraph indent')).toBeTruthy()
    fireEvent.change(screen.getByLabelText('Paragraph style'), { target: { value: 'web' } })
    expect(screen.queryByLabelText('Paragraph indent')).toBeNull()
  })
})
