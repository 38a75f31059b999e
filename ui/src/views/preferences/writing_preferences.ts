// Display settings of the writing surface: the record, its defaults, and how it reaches the
// surface (CSS custom properties and data attributes).

export const PREFERENCES_KEY = 'wrendle:writing-preferences:v1'

export const FONT_PRESETS = [
  'literary-serif',
  'system-serif',
  'system-sans',
  'mono',
  'custom',
] as const
export const PARAGRAPH_STYLES = ['book', 'web', 'compact'] as const
export const PASTE_MODES = ['paragraphs', 'line-breaks', 'auto'] as const
export const VIEW_MODES = ['formatted', 'hybrid', 'markup'] as const

export interface WritingPreferences {
  fontPreset: (typeof FONT_PRESETS)[number]
  customFontFamily: string
  fontSize: number
  lineHeight: number
  columnWidth: number
  maxTextWidth: number
  paragraphStyle: (typeof PARAGRAPH_STYLES)[number]
  paragraphIndent: number
  markupPasteMode: (typeof PASTE_MODES)[number]
  editorViewMode: (typeof VIEW_MODES)[number]
  showParagraphNumbers: boolean
  showSpaces: boolean
  showBlockEndMarks: boolean
}

export const DEFAULT_PREFERENCES: WritingPreferences = {
  fontPreset: 'literary-serif',
  customFontFamily: '',
  fontSize: 18,
  lineHeight: 1.85,
  columnWidth: 72,
  maxTextWidth: 760,
  paragraphStyle: 'book',
  paragraphIndent: 1.45,
  markupPasteMode: 'paragraphs',
  editorViewMode: 'hybrid',
  showParagraphNumbers: false,
  showSpaces: false,
  showBlockEndMarks: false,
}

/** The sliders: range, step and unit. */
export const SLIDERS = {
  fontSize: { min: 14, max: 40, step: 1, unit: 'px' },
  lineHeight: { min: 1.25, max: 2.25, step: 0.05, unit: '' },
  columnWidth: { min: 45, max: 100, step: 1, unit: '%' },
  maxTextWidth: { min: 480, max: 980, step: 10, unit: 'px' },
  paragraphIndent: { min: 0.5, max: 3, step: 0.05, unit: 'em' },
} as const

export type SliderField = keyof typeof SLIDERS

const FAMILIES: Record<Exclude<WritingPreferences['fontPreset'], 'custom'>, string> = {
  'literary-serif': 'Georgia, "Times New Roman", Times, serif',
  'system-serif': 'ui-serif, Georgia, Cambria, "Times New Roman", Times, serif',
  'system-sans':
    'Inter, ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
  mono: '"SFMono-Regular", Consolas, "Liberation Mono", ui-monospace, monospace',
}

export function fontFamily(preferences: WritingPreferences): string {
  if (preferences.fontPreset !== 'custom') return FAMILIES[preferences.fontPreset]
  return preferences.customFontFamily.trim() || FAMILIES['literary-serif']
}

/** A slider's value as shown beside it: whole numbers as they are, others with two decimals. */
export function sliderText(field: SliderField, value: number): string {
  const text = Number.isInteger(value) ? String(value) : value.toFixed(2)
  return `${text}${SLIDERS[field].unit}`
}

type Check = (value: unknown) => boolean
const oneOf =
  (values: readonly string[]): Check =>
  (value) =>
    typeof value === 'string' && values.includes(value)
const inRange =
  (field: SliderField): Check =>
  (value) =>
    typeof value === 'number' && value >= SLIDERS[field].min && value <= SLIDERS[field].max
const isBoolean: Check = (value) => typeof value === 'boolean'

const CHECKS: Record<keyof WritingPreferences, Check> = {
  fontPreset: oneOf(FONT_PRESETS),
  customFontFamily: (value) => typeof value === 'string',
  fontSize: inRange('fontSize'),
  lineHeight: inRange('lineHeight'),
  columnWidth: inRange('columnWidth'),
  maxTextWidth: inRange('maxTextWidth'),
  paragraphStyle: oneOf(PARAGRAPH_STYLES),
  paragraphIndent: (value) => typeof value === 'number' && Number.isFinite(value),
  markupPasteMode: oneOf(PASTE_MODES),
  editorViewMode: oneOf(VIEW_MODES),
  showParagraphNumbers: isBoolean,
  showSpaces: isBoolean,
  showBlockEndMarks: isBoolean,
}

/**
 * The stored values laid over the defaults: a field that is missing or not of its kind keeps
 * its default (a stored record from an older version still yields every field). Answers
 * whether anything stored had to be replaced.
 */
export function overlayPreferences(stored: unknown): {
  preferences: WritingPreferences
  repaired: boolean
} {
  const preferences = { ...DEFAULT_PREFERENCES }
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
    return { preferences, repaired: stored !== undefined && stored !== null }
  }
  let repaired = false
  const record = stored as Record<string, unknown>
  for (const field of Object.keys(CHECKS) as (keyof WritingPreferences)[]) {
    if (!(field in record)) continue
    if (CHECKS[field](record[field]))
      (preferences as Record<string, unknown>)[field] = record[field]
    else repaired = true
  }
  return { preferences, repaired }
}

/** Whether `value` may be stored as `field`. */
export function isValidPreference<K extends keyof WritingPreferences>(
  field: K,
  value: unknown,
): value is WritingPreferences[K] {
  return CHECKS[field](value)
}

/** The writing surface's custom properties. */
export function surfaceStyle(preferences: WritingPreferences): Record<string, string> {
  return {
    '--wrendle-editor-font-family': fontFamily(preferences),
    '--wrendle-editor-font-size': `${preferences.fontSize}px`,
    '--wrendle-editor-line-height': String(preferences.lineHeight),
    '--wrendle-editor-column-width': `${preferences.columnWidth}cqw`,
    '--wrendle-editor-max-width': `${preferences.maxTextWidth}px`,
    '--wrendle-editor-paragraph-indent': `${preferences.paragraphIndent}em`,
  }
}

/** The writing surface's data attributes in a view; the markup view always uses `web`. */
export function surfaceAttributes(
  preferences: WritingPreferences,
  view: WritingPreferences['editorViewMode'],
) {
  const attributes: Record<string, string> = {
    'data-paragraph-style': view === 'markup' ? 'web' : preferences.paragraphStyle,
    'data-show-paragraph-numbers': String(preferences.showParagraphNumbers),
  }
  if (view === 'hybrid') {
    attributes['data-show-spaces'] = String(preferences.showSpaces)
    attributes['data-show-line-endings'] = String(preferences.showBlockEndMarks)
  }
  return attributes
}
