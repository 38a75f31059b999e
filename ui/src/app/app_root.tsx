// The application root: the locale provider, the render-error boundary and the start-up gate,
// which shows the splash over the sign-in screen or the workspace as the session the client core
// publishes moves from restoring to signed out or signed in.
import { useEffect, useState } from 'react'
import { i18n, LocaleProvider } from '../i18n'
import { sendIntent } from '../protocol'
import { bootSnapshot, rememberLanguage, useDeviceSettings } from './device_settings'
import { useStore, type SessionStore } from '../protocol/stores'
import { RenderErrorBoundary } from '../views/frame/error_boundary'
import { Splash } from '../views/frame/splash'
import { useStartupGate, type Auth } from '../views/frame/startup_gate'
import { useAppliedTheme } from '../views/frame/theme_control'
import { SignInScreen } from '../views/session/sign_in_screen'
import type { WorkspaceProps } from './workspace'

/** The product website's host name: the sign-in note and its Terms and Privacy links. */
export const WEBSITE_HOST = import.meta.env.VITE_WRENDLE_WEBSITE ?? 'wrendle.example'

type WorkspaceModule = typeof import('./workspace')
let workspaceModule: Promise<WorkspaceModule> | null = null
let loadedWorkspace: WorkspaceModule | null = null

/**
 * The workspace's chunk (the frame, the navigator, the editor and their libraries): fetched
 * once, when first asked for. The page asks right after its first paint, so a signed-in start
 * finds it loaded while the splash is still up.
 */
export function loadWorkspace(): Promise<WorkspaceModule> {
  workspaceModule ??= import('./workspace').then((m) => (loadedWorkspace = m))
  return workspaceModule
}

/** The workspace once its chunk is there (drawn at once when it already is); nothing before. */
function LazyWorkspace(props: WorkspaceProps) {
  const [chunk, setChunk] = useState(() => loadedWorkspace)
  const [failure, setFailure] = useState<unknown>(null)
  useEffect(() => {
    if (chunk) return
    let live = true
    loadWorkspace().then(
      (m) => live && setChunk(m),
      (error: unknown) => live && setFailure(error ?? new Error('the workspace did not load')),
    )
    return () => {
      live = false
    }
  }, [chunk])
  // A chunk that cannot load is a failure to draw: the render-error screen shows it.
  if (failure) throw failure
  return chunk ? <chunk.Workspace {...props} /> : null
}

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
        // The splash covers the workspace while its chunk arrives.
        <LazyWorkspace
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
