// The application root: the locale provider, the render-error boundary and the start-up gate,
// which shows the splash over the sign-in screen or the workspace as the session the client core
// publishes moves from restoring to signed out or signed in.
import { useCallback, useEffect, useState } from 'react'
import { i18n, LanguageMenu, LocaleProvider } from '../i18n'
import { sendIntent } from '../protocol'
import {
  bootSnapshot,
  rememberLanguage,
  useDeviceSettings,
  type DeviceSettings,
} from './device_settings'
import { useStore, type SessionStore } from '../protocol/stores'
import { WorkspaceLoadError, useWorkspaceLoad } from './workspace_loader'
import { RenderErrorBoundary } from '../views/frame/error_boundary'
import { Splash } from '../views/frame/splash'
import { useStartupGate, type Auth } from '../views/frame/startup_gate'
import { useAppliedTheme } from '../views/frame/theme_control'
import { installRefreshOnReturn } from '../views/frame/desktop_behaviour'
import { DEFAULT_LAYOUT } from '../views/frame/layout'
import { WorkspaceFrame } from '../views/frame/workspace_frame'
import { PreferencesDialog } from '../views/preferences/preferences_dialog'
import { DEFAULT_PREFERENCES } from '../views/preferences/writing_preferences'
import { useNavigatorPanes } from '../views/navigator/panes'
import { AccountMenu } from '../views/session/account_menu'
import { SignInScreen } from '../views/session/sign_in_screen'

/** The product website's host name: the sign-in note and its Terms and Privacy links. */
export const WEBSITE_HOST = import.meta.env.VITE_WRENDLE_WEBSITE ?? 'wrendle.example'

export interface AppRootProps {
  /** Loads the page again (after sign-out); tests pass their own. */
  reload?: () => void
}

export function AppRoot({ reload = () => window.location.reload() }: AppRootProps) {
  const [remembered] = useState(() => bootSnapshot()?.language ?? null)
  return (
    <LocaleProvider i18n={i18n} remembered={remembered} onChoose={rememberLanguage}>
      <RenderErrorBoundary>
        <StartupScreens reload={reload} />
      </RenderErrorBoundary>
    </LocaleProvider>
  )
}

/** The gate's view of the session: restoring is "checking"; signing in stays on the screen. */
export function authOf(session: SessionStore | undefined): Auth {
  if (!session || session.status === 'restoring') return 'checking'
  return session.status === 'signed_in' ? 'in' : 'out'
}

function StartupScreens({ reload }: { reload: () => void }) {
  const session = useStore('session')
  const gate = useStartupGate(authOf(session))
  const device = useDeviceSettings()
  useAppliedTheme(device.themeMode)

  return (
    <>
      {gate.screen === 'sign-in' && session ? (
        <SignInScreen
          signingIn={session.status === 'signing_in'}
          error={session.error}
          canSignIn={session.canSignIn}
          website={WEBSITE_HOST}
          // A failure is kept in the store's `error`, which the screen shows.
          onSignIn={() => void sendIntent('session.sign_in').catch(() => {})}
        />
      ) : null}
      {gate.screen === 'workspace' && session ? (
        <Workspace
          session={session}
          device={device}
          onReady={gate.workspaceReady}
          reload={reload}
        />
      ) : null}
      {gate.splash ? <Splash leaving={gate.leaving} /> : null}
    </>
  )
}

interface WorkspaceProps {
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

function Workspace({ session, device, onReady, reload }: WorkspaceProps) {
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
