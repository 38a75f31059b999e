// The header bar's items of the workspace: the activity bar, the save status, the "Saved on this
// device" badge, the editor's presence badge, and the page's `wrendleOffline()` that answers the
// device's journal.
import { useEffect, useRef } from 'react'
import { useTranslation, type MessageRef } from '../../i18n'
import { sendIntent } from '../../protocol'
import { useStore, type OfflineStore, type SaveStatusStore } from '../../protocol/stores'
import { ActivityBar, PresenceBadge } from '../editor/header_items'

declare global {
  interface Window {
    /** The device's journal of changes kept and sent, for diagnosis from the page console. */
    wrendleOffline?: () => unknown[]
  }
}

type Scope = SaveStatusStore['scope']
type Status = SaveStatusStore['status']

/** The text of a status the core sent without a message of its own. */
export function useDefaultStatusTexts(): Record<Status, Record<Scope, string>> {
  const { t } = useTranslation()
  return {
    saving: {
      document: t('Saving document...'),
      project: t('Saving project...'),
      version: t('Saving version...'),
      settings: t('Saving settings...'),
    },
    error: {
      document: t('Could not save document'),
      project: t('Could not save project'),
      version: t('Could not save version'),
      settings: t('Could not save settings'),
    },
    saved: {
      document: t('Saved document'),
      project: t('Saved project'),
      version: t('Saved version'),
      settings: t('Saved settings'),
    },
  }
}

/**
 * The last report's text, or its default text. A quiet report (a save kept on the device, say)
 * leaves the text of the report before it.
 */
export function SaveStatus({ saveStatus }: { saveStatus: SaveStatusStore | undefined }) {
  const { t, translate } = useTranslation()
  const defaults = useDefaultStatusTexts()
  const shown = useRef<SaveStatusStore | undefined>(undefined)
  if (!saveStatus?.quiet || !shown.current) shown.current = saveStatus
  const report = shown.current
  const text = !report
    ? t('Ready')
    : report.message
      ? translate(report.message as MessageRef)
      : defaults[report.status][report.scope]
  return (
    <span
      className={`wrendle-save-status wrendle-save-${report?.status ?? 'saved'}`}
      role="status"
      data-testid="save-status"
    >
      {text}
    </span>
  )
}

/**
 * Shown while changes wait on this device; an unknown count (the device store unavailable)
 * leaves it as it was.
 */
export function OfflineBadge({
  offline,
  parked = false,
}: {
  offline: OfflineStore | undefined
  /** The open document has a save parked on the device. */
  parked?: boolean
}) {
  const { t } = useTranslation()
  const shown = useRef(false)
  const count = offline?.pendingCount
  if (count !== null && count !== undefined) shown.current = count > 0
  if (!shown.current && !parked) return null
  return (
    <span
      className="wrendle-offline-badge"
      data-testid="offline-badge"
      title={t('Wrendle keeps writing to this device and sends it up when the connection is back.')}
    >
      {t('Saved on this device')}
    </span>
  )
}

/** `window.wrendleOffline()` answers the journal the core last published. */
export function useOfflineJournal(offline: OfflineStore | undefined) {
  const journal = useRef<unknown[]>([])
  journal.current = offline?.journal ?? []
  useEffect(() => {
    const read = () => journal.current
    window.wrendleOffline = read
    return () => {
      if (window.wrendleOffline === read) delete window.wrendleOffline
    }
  }, [])
}

export function HeaderStatus({
  saveStatus,
  offline,
}: {
  saveStatus: SaveStatusStore | undefined
  offline: OfflineStore | undefined
}) {
  useOfflineJournal(offline)
  const editor = useStore('editor')
  return (
    <>
      <ActivityBar saveStatus={saveStatus} />
      <SaveStatus saveStatus={saveStatus} />
      <OfflineBadge offline={offline} parked={editor?.parked ?? false} />
      <PresenceBadge editor={editor} send={sendIntent} />
    </>
  )
}
