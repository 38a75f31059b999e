// The navigator's dialogs: a new project, and the confirmation before a project is removed.
// The dialog backdrop and card are shared with the writing preferences.
import '../preferences/preferences.css'
import { useId, useState, type ReactNode } from 'react'
import { useTranslation } from '../../i18n'
import type { NavigatorStore } from '../../protocol/stores'
import { useEscape } from '../frame/use_escape'

export const PROJECT_KINDS = ['fiction', 'nonfiction', 'script', 'comic', 'game', 'other'] as const
export type ProjectKind = (typeof PROJECT_KINDS)[number]

export function useKindLabels(): Record<ProjectKind, string> {
  const { t } = useTranslation()
  return {
    fiction: t('Fiction'),
    nonfiction: t('Non-fiction'),
    script: t('Script'),
    comic: t('Comic'),
    game: t('Game'),
    other: t('Other'),
  }
}

interface DialogProps {
  onClose: () => void
  /** The element that names the dialog; `children` render it with this id. */
  titleId: string
  className?: string
  children: ReactNode
}

/** The shared backdrop and card: Escape or a press on the backdrop closes. */
function Dialog({ onClose, titleId, className, children }: DialogProps) {
  useEscape(onClose)
  return (
    <div className="wrendle-dialog-backdrop" onMouseDown={onClose}>
      <div
        className={`wrendle-dialog ${className ?? ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onMouseDown={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>
  )
}

export interface NewProjectFields {
  name: string
  kind: ProjectKind
  brief: string
}

export interface NewProjectDialogProps {
  /** Creates the project; the dialog shows "Creating..." until it settles, then closes. */
  onCreate: (fields: NewProjectFields) => Promise<unknown>
  onClose: () => void
}

/** "Start a project": a name, a kind and a first brief. Closing drops what was typed. */
export function NewProjectDialog({ onCreate, onClose }: NewProjectDialogProps) {
  const { t } = useTranslation()
  const kindLabels = useKindLabels()
  const titleId = useId()
  const [name, setName] = useState('')
  const [kind, setKind] = useState<ProjectKind>('fiction')
  const [brief, setBrief] = useState('')
  const [creating, setCreating] = useState(false)

  const create = () => {
    if (name.trim() === '' || creating) return
    setCreating(true)
    void onCreate({ name: name.trim(), kind, brief: brief.trim() })
      .catch(() => {})
      .finally(onClose)
  }

  return (
    <Dialog onClose={onClose} titleId={titleId} className="wrendle-new-project">
      <form
        onSubmit={(event) => {
          event.preventDefault()
          create()
        }}
      >
        <header>
          <p className="wrendle-eyebrow">{t('New project')}</p>
          <h2 id={titleId}>{t('Start a project')}</h2>
          <p>{t('Give Wrendle enough shape to create a quiet workspace and a first brief.')}</p>
        </header>
        <label>
          <span>{t('Project name')}</span>
          <input
            autoFocus
            value={name}
            placeholder={t('Example: The City Without Echoes')}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <label>
          <span>{t('Project kind')}</span>
          <select value={kind} onChange={(event) => setKind(event.target.value as ProjectKind)}>
            {PROJECT_KINDS.map((value) => (
              <option key={value} value={value}>
                {kindLabels[value]}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>{t('Starting brief')}</span>
          <textarea
            rows={7}
            value={brief}
            placeholder={t(
              'A few lines about the idea, world, promise, conflict, audience, or anything you already know.',
            )}
            onChange={(event) => setBrief(event.target.value)}
          />
        </label>
        <footer>
          <small>{t('Saved as the Project Brief. You can rewrite it later.')}</small>
          <button type="button" onClick={onClose}>
            {t('Cancel')}
          </button>
          <button
            type="submit"
            className="wrendle-primary"
            disabled={name.trim() === '' || creating}
          >
            {creating ? t('Creating...') : t('Create project')}
          </button>
        </footer>
      </form>
    </Dialog>
  )
}

type Project = NavigatorStore['projects'][number]

export interface RemoveProjectDialogProps {
  project: Project
  onConfirm: () => void
  onClose: () => void
}

/** Asks before a project goes: the sample is removed for good, any other goes to the Trash. */
export function RemoveProjectDialog({ project, onConfirm, onClose }: RemoveProjectDialogProps) {
  const { t } = useTranslation()
  const titleId = useId()
  const [title, text, action] = project.isSample
    ? [
        t('Remove the sample project?'),
        t('The sample and everything in it are permanently removed.'),
        t('Remove'),
      ]
    : [
        t('Move "{name}" to the Trash?', { name: project.name }),
        t('The project and its documents can be restored from the Trash for 30 days.'),
        t('Move to Trash'),
      ]
  return (
    <Dialog onClose={onClose} titleId={titleId} className="wrendle-confirm">
      <header>
        <h2 id={titleId}>{title}</h2>
        <p>{text}</p>
      </header>
      <footer>
        <button type="button" onClick={onClose}>
          {t('Cancel')}
        </button>
        <button
          type="button"
          autoFocus
          className="wrendle-danger"
          onClick={() => {
            onConfirm()
            onClose()
          }}
        >
          {action}
        </button>
      </footer>
    </Dialog>
  )
}
