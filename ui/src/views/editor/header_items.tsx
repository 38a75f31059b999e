// The editor's items of the header bar: the thin activity bar at the top of the window that
// follows the save status, and the badge saying an assistant is reading the open document.
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from '../../i18n'
import type { Send } from '../../editor/snapshots'
import type { EditorStore, SaveStatusStore } from '../../protocol/stores'

export const kActivityFlashMs = 900

export type Activity = 'hidden' | 'saving' | 'saved' | 'error'

/**
 * The bar after a report: open reports show it (saving until the next report, saved and error
 * as a flash); quiet ones hide it, except a quiet saving, which leaves it as it is.
 */
export function activityAfter(report: SaveStatusStore, shown: Activity): Activity {
  if (!report.quiet) return report.status
  return report.status === 'saving' ? shown : 'hidden'
}

/** Follows the reports made after it appeared (not the status it found, "Ready" at start). */
export function ActivityBar({ saveStatus }: { saveStatus: SaveStatusStore | undefined }) {
  const [activity, setActivity] = useState<Activity>('hidden')
  const found = useRef(saveStatus)
  useEffect(() => {
    if (saveStatus && saveStatus !== found.current) {
      setActivity((shown) => activityAfter(saveStatus, shown))
    }
  }, [saveStatus])
  useEffect(() => {
    if (activity !== 'saved' && activity !== 'error') return
    const timer = setTimeout(() => setActivity('hidden'), kActivityFlashMs)
    return () => clearTimeout(timer)
  }, [activity, saveStatus])
  if (activity === 'hidden') return null
  return (
    <div
      className={`wrendle-activity-bar wrendle-activity-${activity}`}
      data-testid="activity-bar"
      aria-hidden="true"
    />
  )
}

export interface PresenceBadgeProps {
  editor: EditorStore | undefined
  send: Send
}

/** "{who} is working here" while the core reports a reader; a click hides it. */
export function PresenceBadge({ editor, send }: PresenceBadgeProps) {
  const { t } = useTranslation()
  const presence = editor?.presence ?? null
  const [dismissed, setDismissed] = useState<typeof presence>(null)
  if (!editor || presence === null || presence === dismissed) return null
  const who = presence.who ?? t('An assistant')
  return (
    <button
      type="button"
      className="wrendle-presence-badge"
      data-testid="presence-badge"
      title={t(
        'Nothing is locked — if you both write, Wrendle keeps both versions. Click to dismiss.',
      )}
      onClick={() => {
        setDismissed(presence)
        void send('editor.dismissPresence', { documentId: editor.documentId }).catch(() => {})
      }}
    >
      <span className="wrendle-presence-dot" aria-hidden="true" />
      {t('{who} is working here', { who })}
    </button>
  )
}
