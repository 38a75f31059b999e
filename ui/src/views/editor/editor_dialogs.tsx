// The editor's dialogs: the prompt the views ask through (link, footnote, notes), the conflict
// dialog of a refused save, and the offer of text the device kept that never reached the
// service. They share the navigator's dialog backdrop and card.
import '../preferences/preferences.css'
import { useId, useState, type ReactNode } from 'react'
import { useLanguage, useTranslation } from '../../i18n'
import type { AskRequest } from '../../editor/surface'
import type { EditorStore } from '../../protocol/stores'
import { useEscape } from '../frame/use_escape'
import { promptTexts } from './notes'

interface CardProps {
  title: string
  className: string
  onEscape: () => void
  children: ReactNode
}

/** The backdrop and card; Escape answers as the dialog's cancel does. */
function Card({ title, className, onEscape, children }: CardProps) {
  const titleId = useId()
  useEscape(onEscape)
  return (
    <div className="wrendle-dialog-backdrop">
      <div
        className={`wrendle-dialog ${className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <h2 id={titleId}>{title}</h2>
        {children}
      </div>
    </div>
  )
}

export interface PromptDialogProps {
  request: AskRequest
  onAnswer: (answer: string | null) => void
}

/** Asks for one line of text; cancelling answers null. */
export function PromptDialog({ request, onAnswer }: PromptDialogProps) {
  const { t } = useTranslation()
  const texts = promptTexts(t)
  const [value, setValue] = useState(request.value)
  const cancel = () => onAnswer(null)
  return (
    <Card
      title={texts[request.title] ?? request.title}
      className="wrendle-prompt"
      onEscape={cancel}
    >
      <form
        onSubmit={(event) => {
          event.preventDefault()
          onAnswer(value)
        }}
      >
        <input
          autoFocus
          value={value}
          aria-label={texts[request.title] ?? request.title}
          placeholder={texts[request.placeholder] ?? request.placeholder}
          onChange={(event) => setValue(event.target.value)}
        />
        <footer>
          <button type="button" onClick={cancel}>
            {t('Cancel')}
          </button>
          <button type="submit" className="wrendle-primary">
            {t('OK')}
          </button>
        </footer>
      </form>
    </Card>
  )
}

export interface ConflictDialogProps {
  writtenBy: string | null
  onAnswer: (choice: 'reload' | 'keep') => void
}

/** A save was refused because the document changed elsewhere: reload it, or keep both. */
export function ConflictDialog({ writtenBy, onAnswer }: ConflictDialogProps) {
  const { t } = useTranslation()
  const keep = () => onAnswer('keep')
  const [title, text] =
    writtenBy !== null
      ? [
          t('{writtenBy} changed this document', { writtenBy }),
          t(
            '{writtenBy} wrote to this document through the connector while you were editing it. Keep editing moves your text into a new document of its own, so neither version is lost. Reload latest discards your unsaved text and shows what {writtenBy} wrote.',
            { writtenBy },
          ),
        ]
      : [
          t('Document changed elsewhere'),
          t(
            'Another device saved a newer version. Keep editing moves your text into a new document of its own, so neither version is lost. Reload latest discards your unsaved text and shows the newer version.',
          ),
        ]
  return (
    <Card title={title} className="wrendle-confirm wrendle-conflict" onEscape={keep}>
      <p>{text}</p>
      <footer>
        <button type="button" autoFocus onClick={keep} data-answer="keep">
          {t('Keep editing')}
        </button>
        <button
          type="button"
          className="wrendle-danger"
          onClick={() => onAnswer('reload')}
          data-answer="reload"
        >
          {t('Reload latest')}
        </button>
      </footer>
    </Card>
  )
}

export interface RecoveredDialogProps {
  recovered: NonNullable<EditorStore['recovered']>
  onAnswer: (choice: 'restore' | 'discard') => void
}

/** Text this device kept, newer than the service's: put it back, or let it go. */
export function RecoveredDialog({ recovered, onAnswer }: RecoveredDialogProps) {
  const { t } = useTranslation()
  const language = useLanguage()
  const at = new Date(recovered.at)
  const time = Number.isNaN(at.getTime())
    ? recovered.at
    : new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(at)
  return (
    <Card
      title={t('Unsaved text on this device')}
      className="wrendle-confirm wrendle-recovered"
      onEscape={() => {}}
    >
      <p>
        {t(
          'This device kept {chars, plural, one {# character} other {# characters}} of this document, written {time}, that never reached the service.',
          { chars: recovered.chars, time },
        )}
      </p>
      <footer>
        <button type="button" onClick={() => onAnswer('discard')}>
          {t('Discard')}
        </button>
        <button
          type="button"
          autoFocus
          className="wrendle-primary"
          onClick={() => onAnswer('restore')}
        >
          {t('Restore it')}
        </button>
      </footer>
    </Card>
  )
}
