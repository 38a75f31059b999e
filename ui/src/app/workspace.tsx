// The signed-in workspace: the loader, the frame with its columns, the writing preferences
// dialog. Loaded as a chunk of its own, so the start-up screens paint before the editor and
// its libraries have been fetched and parsed.
import { useCallback, useEffect, useState } from 'react'
import { LanguageMenu } from '../i18n'
import { sendIntent } from '../protocol'
import type { SessionStore } from '../protocol/stores'
import type { DeviceSettings } from './device_settings'
import { WorkspaceLoadError, useWorkspaceLoad } from './workspace_loader'
import { installRefreshOnReturn } from '../views/frame/desktop_behaviour'
import { DEFAULT_LAYOUT } from '../views/frame/layout'
import { WorkspaceFrame } from '../views/frame/workspace_frame'
import { PreferencesDialog } from '../views/preferences/preferences_dialog'
import { DEFAULT_PREFERENCES } from '../views/preferences/writing_preferences'
import { useNavigatorPanes } from '../views/navigator/panes'
import { AccountMenu } from '../views/session/account_menu'

export interface WorkspaceProps {
  session: SessionStore
  device: DeviceSettings
  /** Called once the workspace has its data (or its error), so the splash may leave. */
  onReady: () => void
  reload: () => void
}

/** The event the window's menu sends to open the writing preferences. */
export const kOpenWritingPreferences = 'wrendle:open-writing-preferences'

/** Sign-out clears the session, then the page loads again and the gate starts over. */
async function signOut(reload: () => void) {
  try {
    await sendIntent('session.sign_out')
  } finally {
    reload()
  }
}

export function Workspace({ session, device, onReady, reload }: WorkspaceProps) {
  const [focusMode, setFocusMode] = useState(false)
  const exitFocus = useCallback(() => setFocusMode(false), [])
  const load = useWorkspaceLoad(onReady)
  const [preferencesOpen, setPreferencesOpen] = useState(false)
  // Back at the window: the quiet reload of the workspace (at most every 5 s).
  useEffect(
    () =>
      installRefreshOnReturn(window, document, () => {
        void sendIntent('workspace.refresh').catch(() => {})
      }),
    [],
  )
  // View ▸ Writing Preferences… (Ctrl+,) in the window's menu.
  useEffect(() => {
    const open = () => setPreferencesOpen(true)
    window.addEventListener(kOpenWritingPreferences, open)
    return () => window.removeEventListener(kOpenWritingPreferences, open)
  }, [])
  const account = (
    <AccountMenu profile={session.profile} onSignOut={() => void signOut(reload).catch(() => {})} />
  )
  const panes = useNavigatorPanes(
    <>
      {account}
      <LanguageMenu />
    </>,
  )
  if (load.error !== null) return <WorkspaceLoadError error={load.error} onRetry={load.retry} />

  const preferencesDialog = preferencesOpen ? (
    <PreferencesDialog
      preferences={device.preferences}
      setPreference={(key, value) => device.setPreferences({ ...device.preferences, [key]: value })}
      resetPreferences={() => device.setPreferences(DEFAULT_PREFERENCES)}
      resetWorkspaceWidths={() =>
        device.setLayout({
          ...device.layout,
          leftWidth: DEFAULT_LAYOUT.leftWidth,
          rightWidth: DEFAULT_LAYOUT.rightWidth,
        })
      }
      onClose={() => setPreferencesOpen(false)}
    />
  ) : null
  return (
    <>
      {preferencesDialog}
      {panes.dialog}
      <WorkspaceFrame
        layout={device.layout}
        onLayoutChange={device.setLayout}
        themeMode={device.themeMode}
        onThemeChange={device.setThemeMode}
        focusMode={focusMode}
        onExitFocus={exitFocus}
        navigator={panes.navigator}
        content={panes.content}
        headerItems={panes.headerItems}
        desk={<div className="wrendle-desk-body" />}
        account={account}
      />
    </>
  )
}
