// The workspace loader: once signed in, the page asks the core for the author's workspace. The
// splash stays until the load has answered with data or an error; an error is shown with
// "Try again", which loads again.
import { useCallback, useEffect, useState } from 'react'
import { useTranslation } from '../i18n'
import { errorText } from '../bridge'
import { sendIntent } from '../protocol'
import { useStore } from '../protocol/stores'

export interface WorkspaceLoad {
  /** The failure to show, or null while loading and once loaded. */
  error: string | null
  retry: () => void
}

/**
 * Sends `workspace.load` once per page and again on each retry; calls `onReady` when a load has
 * answered either way. The error shown is the store's ("{status} — {message}" for a refusal of
 * the service), published before the intent's answer.
 */
export function useWorkspaceLoad(onReady: () => void): WorkspaceLoad {
  const workspace = useStore('workspace')
  const [attempt, setAttempt] = useState(0)
  const [failure, setFailure] = useState<string | null>(null)

  useEffect(() => {
    let live = true
    setFailure(null)
    sendIntent('workspace.load').then(
      () => {
        if (live) onReady()
      },
      (error: unknown) => {
        if (!live) return
        setFailure(errorText(error))
        onReady()
      },
    )
    return () => {
      live = false
    }
  }, [attempt, onReady])

  const retry = useCallback(() => setAttempt((n) => n + 1), [])
  const shown = workspace?.status === 'failed' && workspace.error ? workspace.error : failure
  return { error: failure === null ? null : shown, retry }
}

export function WorkspaceLoadError({ error, onRetry }: { error: string; onRetry: () => void }) {
  const { t } = useTranslation()
  return (
    <div className="wrendle-workspace-load-error" data-testid="workspace-load-error">
      <p role="alert" className="wrendle-destructive">
        {error}
      </p>
      <button type="button" onClick={onRetry}>
        {t('Try again')}
      </button>
    </div>
  )
}
