import './preferences.css'
import { useId, type CSSProperties, type ReactNode } from 'react'
import { useTranslation } from '../../i18n'
import {
  FONT_PRESETS,
  fontFamily,
  PARAGRAPH_STYLES,
  PASTE_MODES,
  SLIDERS,
  sliderText,
  type SliderField,
  type WritingPreferences,
} from './writing_preferences'
import { useEscape } from '../frame/use_escape'

export interface PreferencesDialogProps {
  preferences: WritingPreferences
  setPreference: <K extends keyof WritingPreferences>(
    field: K,
    value: WritingPreferences[K],
  ) => void
  resetPreferences: () => void
  resetWorkspaceWidths: () => void
  onClose: () => void
}

/** "Writing Preferences": every change applies at once; the preview follows. */
export function PreferencesDialog({
  preferences,
  setPreference,
  resetPreferences,
  resetWorkspaceWidths,
  onClose,
}: PreferencesDialogProps) {
  const { t } = useTranslation()
  const titleId = useId()

  useEscape(onClose)

  const presetNames: Record<WritingPreferences['fontPreset'], string> = {
    'literary-serif': t('Literary serif'),
    'system-serif': t('System serif'),
    'system-sans': t('System sans'),
    mono: t('Monospace'),
    custom: t('Custom'),
  }
  const styleNames: Record<WritingPreferences['paragraphStyle'], string> = {
    book: t('Book'),
    web: t('Web'),
    compact: t('Compact'),
  }
  const pasteNames: Record<WritingPreferences['markupPasteMode'], string> = {
    paragraphs: t('Paste as paragraphs'),
    'line-breaks': t('Preserve line breaks'),
    auto: t('Auto-detect'),
  }

  const slider = (field: SliderField, label: string) => (
    <Slider
      field={field}
      label={label}
      value={preferences[field]}
      onChange={(value) => setPreference(field, value)}
    />
  )
  const toggle = (
    field: 'showParagraphNumbers' | 'showSpaces' | 'showBlockEndMarks',
    label: string,
  ) => (
    <label className="wrendle-prefs-toggle">
      <input
        type="checkbox"
        checked={preferences[field]}
        onChange={(event) => setPreference(field, event.target.checked)}
      />
      {label}
    </label>
  )

  const preview: CSSProperties = {
    fontFamily: fontFamily(preferences),
    fontSize: `${preferences.fontSize}px`,
    lineHeight: preferences.lineHeight,
  }
  const indent = preferences.paragraphStyle === 'book' ? `${preferences.paragraphIndent}em` : '0'
  const gap = preferences.paragraphStyle === 'web' ? '1.15em' : '0'

  return (
    <div className="wrendle-dialog-backdrop">
      <div
        className="wrendle-dialog wrendle-prefs"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <header>
          <h2 id={titleId}>{t('Writing Preferences')}</h2>
          <p>{t('Local display settings for the formatted editor.')}</p>
        </header>
        <Group title={t('Type')}>
          <label>
            {t('Font family')}
            <select
              value={preferences.fontPreset}
              onChange={(event) =>
                setPreference('fontPreset', event.target.value as WritingPreferences['fontPreset'])
              }
            >
              {FONT_PRESETS.map((preset) => (
                <option key={preset} value={preset}>
                  {presetNames[preset]}
                </option>
              ))}
            </select>
          </label>
          {preferences.fontPreset === 'custom' ? (
            <label>
              {t('Custom font stack')}
              <input
                type="text"
                value={preferences.customFontFamily}
                placeholder={t('Example: "Iowan Old Style", Georgia, serif')}
                onChange={(event) => setPreference('customFontFamily', event.target.value)}
              />
              <small>
                {t(
                  'Wrendle can only display fonts installed on this device. Add fallback fonts after the first choice.',
                )}
              </small>
            </label>
          ) : null}
          {slider('fontSize', t('Font size'))}
          {slider('lineHeight', t('Line height'))}
        </Group>
        <Group title={t('Page')}>
          {slider('columnWidth', t('Column width'))}
          {slider('maxTextWidth', t('Max text width'))}
        </Group>
        <Group title={t('Paragraphs')}>
          <label>
            {t('Paragraph style')}
            <select
              value={preferences.paragraphStyle}
              onChange={(event) =>
                setPreference(
                  'paragraphStyle',
                  event.target.value as WritingPreferences['paragraphStyle'],
                )
              }
            >
              {PARAGRAPH_STYLES.map((style) => (
                <option key={style} value={style}>
                  {styleNames[style]}
                </option>
              ))}
            </select>
          </label>
          {preferences.paragraphStyle === 'book'
            ? slider('paragraphIndent', t('Paragraph indent'))
            : null}
          <label>
            {t('Markup paste')}
            <select
              value={preferences.markupPasteMode}
              onChange={(event) =>
                setPreference(
                  'markupPasteMode',
                  event.target.value as WritingPreferences['markupPasteMode'],
                )
              }
            >
              {PASTE_MODES.map((mode) => (
                <option key={mode} value={mode}>
                  {pasteNames[mode]}
                </option>
              ))}
            </select>
            <small>
              {t('Use paragraphs for drafts pasted from Word, Ulysses and similar apps.')}
            </small>
          </label>
        </Group>
        <Group title={t('View aids')}>
          {toggle('showParagraphNumbers', t('Show paragraph numbers'))}
          {toggle('showSpaces', t('Show spaces'))}
          {toggle('showBlockEndMarks', t('Show paragraph and line endings'))}
        </Group>
        <Group title={t('Preview')}>
          <div className="wrendle-prefs-preview" style={preview} data-testid="preferences-preview">
            {[
              t(
                'The rain had stopped by the time she reached the harbour, and the lamps along the quay were coming on one by one.',
              ),
              t(
                'She counted them without meaning to, the way she used to count stairs as a child, and lost the number somewhere past twenty.',
              ),
            ].map((sentence, i) => (
              <p key={i} style={{ textIndent: indent, margin: `0 0 ${gap}` }}>
                {sentence}
              </p>
            ))}
          </div>
        </Group>
        <footer>
          <button type="button" onClick={resetWorkspaceWidths}>
            {t('Reset workspace widths')}
          </button>
          <button type="button" className="wrendle-destructive" onClick={resetPreferences}>
            {t('Reset preferences')}
          </button>
          <button type="button" onClick={onClose}>
            {t('Close')}
          </button>
        </footer>
      </div>
    </div>
  )
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="wrendle-prefs-group">
      <legend>{title}</legend>
      {children}
    </fieldset>
  )
}

function Slider({
  field,
  label,
  value,
  onChange,
}: {
  field: SliderField
  label: string
  value: number
  onChange: (value: number) => void
}) {
  const range = SLIDERS[field]
  return (
    <label className="wrendle-prefs-slider">
      {label}
      <input
        type="range"
        min={range.min}
        max={range.max}
        step={range.step}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
      <output>{sliderText(field, value)}</output>
    </label>
  )
}
