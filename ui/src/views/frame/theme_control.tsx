import { useEffect } from 'react'
import { useTranslation } from '../../i18n'
import { applyTheme, DARK_QUERY, isDark, nextThemeMode, type ThemeMode } from './theme'
import { useMediaQuery } from './use_media'

/** Whether the system prefers dark, followed live. */
export function useSystemPrefersDark(): boolean {
  return useMediaQuery(DARK_QUERY)
}

/** Applies the mode to the document element, following the system live in `system` mode. */
export function useAppliedTheme(mode: ThemeMode) {
  const systemDark = useSystemPrefersDark()
  const dark = isDark(mode, systemDark)
  useEffect(() => {
    applyTheme(document.documentElement, dark)
  }, [dark])
  return dark
}

export interface ThemeControlProps {
  mode: ThemeMode
  onChange: (mode: ThemeMode) => void
}

/** The header bar's three round buttons. */
export function ThemeControl({ mode, onChange }: ThemeControlProps) {
  const { t } = useTranslation()
  const buttons: { mode: ThemeMode; label: string; icon: JSX.Element }[] = [
    { mode: 'light', label: t('Light mode'), icon: <SunIcon /> },
    { mode: 'dark', label: t('Dark mode'), icon: <MoonIcon /> },
    { mode: 'system', label: t('System theme'), icon: <SystemIcon /> },
  ]
  return (
    <div className="wrendle-theme-control" role="group" aria-label={t('Theme mode')}>
      {buttons.map((button) => (
        <button
          key={button.mode}
          type="button"
          aria-label={button.label}
          title={button.label}
          aria-pressed={mode === button.mode}
          className={mode === button.mode ? 'wrendle-active' : undefined}
          onClick={() => onChange(button.mode)}
        >
          {button.icon}
        </button>
      ))}
    </div>
  )
}

const THEME_NAMES = { light: 'Light', dark: 'Dark', system: 'System' } as const

/** The narrow layout's single button: light → dark → system → light. */
export function ThemeCycleButton({ mode, onChange }: ThemeControlProps) {
  const { t } = useTranslation()
  const next = nextThemeMode(mode)
  // The names of the modes stay English in every language.
  const label = t('Theme: {current}. Switch to {next}', {
    current: THEME_NAMES[mode],
    next: THEME_NAMES[next],
  })
  return (
    <button
      type="button"
      className="wrendle-theme-cycle"
      aria-label={label}
      title={label}
      onClick={() => onChange(next)}
    >
      {mode === 'light' ? <SunIcon /> : mode === 'dark' ? <MoonIcon /> : <SystemIcon />}
    </button>
  )
}

const iconProps = {
  width: 14,
  height: 14,
  viewBox: '0 0 16 16',
  fill: 'none',
  stroke: 'currentColor',
  'aria-hidden': true,
} as const

function SunIcon() {
  return (
    <svg {...iconProps}>
      <circle cx="8" cy="8" r="3" />
      <path d="M8 1v2M8 13v2M1 8h2M13 8h2M3 3l1.4 1.4M11.6 11.6 13 13M3 13l1.4-1.4M11.6 4.4 13 3" />
    </svg>
  )
}

function MoonIcon() {
  return (
    <svg {...iconProps}>
      <path d="M13.5 9.5A5.5 5.5 0 0 1 6.5 2.5a5.5 5.5 0 1 0 7 7z" />
    </svg>
  )
}

function SystemIcon() {
  return (
    <svg {...iconProps}>
      <rect x="1.5" y="2.5" width="13" height="9" rx="1.5" />
      <path d="M5.5 14h5M8 11.5V14" />
    </svg>
  )
}
