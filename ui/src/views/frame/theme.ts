// Light, dark, or following the system; the frame applies the result to the document element.

export const THEME_KEY = 'wrendle:theme:v1'
export const THEME_MODES = ['light', 'dark', 'system'] as const
export type ThemeMode = (typeof THEME_MODES)[number]
export const DEFAULT_THEME_MODE: ThemeMode = 'light'

export const DARK_QUERY = '(prefers-color-scheme: dark)'

export function isThemeMode(value: unknown): value is ThemeMode {
  return THEME_MODES.includes(value as ThemeMode)
}

export function isDark(mode: ThemeMode, systemPrefersDark: boolean): boolean {
  return mode === 'dark' || (mode === 'system' && systemPrefersDark)
}

/** The class `dark` and the colour scheme on the document element. */
export function applyTheme(root: HTMLElement, dark: boolean) {
  root.classList.toggle('dark', dark)
  root.style.colorScheme = dark ? 'dark' : 'light'
}

/** The narrow layout's theme button: light → dark → system → light. */
export function nextThemeMode(mode: ThemeMode): ThemeMode {
  return THEME_MODES[(THEME_MODES.indexOf(mode) + 1) % THEME_MODES.length]
}
