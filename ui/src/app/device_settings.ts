// The settings kept on this device (theme, language, workspace layout, writing preferences): the
// client core keeps them and publishes them as the `device` store; the shell injects the same
// value before the page's scripts as the boot snapshot, so the first paint has them already.
import { useCallback, useEffect, useMemo, useState } from 'react'
import { sendIntent } from '../protocol'
import { shapeProblems } from '../protocol/shapes'
import { deviceStore, useStore, type DeviceStore } from '../protocol/stores'
import { readLayout, type WorkspaceLayout } from '../views/frame/layout'
import type { ThemeMode } from '../views/frame/theme'
import {
  overlayPreferences,
  type WritingPreferences,
} from '../views/preferences/writing_preferences'
import type { Language } from '../i18n'

declare global {
  interface Window {
    __WRENDLE_BOOT__?: unknown
  }
}

export const DEFAULT_DEVICE: DeviceStore = {
  themeMode: 'light',
  language: null,
  layout: {},
  preferences: {},
}

/** The boot snapshot the shell injected, when there is one of the store's shape. */
export function bootSnapshot(win: Window = window): DeviceStore | undefined {
  const boot = win.__WRENDLE_BOOT__
  if (boot === undefined || shapeProblems(boot, deviceStore).length > 0) return undefined
  return boot as DeviceStore
}

export interface DeviceSettings {
  themeMode: ThemeMode
  layout: WorkspaceLayout
  preferences: WritingPreferences
  setThemeMode: (mode: ThemeMode) => void
  setLayout: (layout: WorkspaceLayout) => void
  setPreferences: (preferences: WritingPreferences) => void
}

// A change the core refuses or cannot keep is still shown for this page; the core logs why.
const send = (intent: string, args: Record<string, unknown>) => {
  sendIntent(intent, args).catch(() => {})
}

/** Remembers the chosen language on the device. */
export const rememberLanguage = (language: Language) => send('device.set_language', { language })

/**
 * The device's settings: the `device` store once the core has sent it, the boot snapshot until
 * then, the defaults outside the shell. A change shows at once and goes to the core to keep.
 */
export function useDeviceSettings(): DeviceSettings {
  const store = useStore('device')
  const [boot] = useState(() => bootSnapshot() ?? DEFAULT_DEVICE)
  const [local, setLocal] = useState<Partial<DeviceStore>>({})
  // A change shows at once; the store's next record (which holds it, the core keeping changes
  // in order) replaces it, so a change made elsewhere (the editor's view switch) is not undone.
  useEffect(() => setLocal({}), [store])
  const device = { ...(store ?? boot), ...local }
  const { themeMode, layout: storedLayout, preferences: storedPreferences } = device

  const layout = useMemo(() => readLayout(storedLayout).layout, [storedLayout])
  const preferences = useMemo(
    () => overlayPreferences(storedPreferences).preferences,
    [storedPreferences],
  )
  const setThemeMode = useCallback((mode: ThemeMode) => {
    setLocal((value) => ({ ...value, themeMode: mode }))
    send('device.set_theme', { themeMode: mode })
  }, [])
  const setLayout = useCallback((next: WorkspaceLayout) => {
    const record = { ...next }
    setLocal((value) => ({ ...value, layout: record }))
    send('device.set_layout', { layout: record })
  }, [])
  const setPreferences = useCallback((next: WritingPreferences) => {
    const record = { ...next }
    setLocal((value) => ({ ...value, preferences: record }))
    send('device.set_preferences', { preferences: record })
  }, [])
  return { themeMode, layout, preferences, setThemeMode, setLayout, setPreferences }
}
