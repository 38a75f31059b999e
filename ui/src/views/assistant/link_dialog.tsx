// The confirmation before an answer's link opens: links never navigate by themselves.
import { useId } from 'react'
import { useTranslation } from '../../i18n'
import { useEscape } from '../frame/use_escape'
import { useCopied } from './frames'

/** Addresses longer than this scroll inside their box rather than stretch the dialog. */
export const kLongAddress = 100

export interface LinkDialogProps {
  href: string
  /** Opens the address in the system browser, which sends no referrer. */
  onOpen: (href: string) => void
  onClose: () => void
}

/** "Open external link?" with the full address; Escape or a press outside closes it. */
export function LinkDialog({ href, onOpen, onClose }: LinkDialogProps) {
  const { t } = useTranslation()
  const titleId = useId()
  const [copied, copy] = useCopied()
  useEscape(onClose)
  return (
    <div className="wrendle-dialog-backdrop" onMouseDown={onClose}>
      <div
        className="wrendle-dialog wrendle-link-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onMouseDown={(event) => event.stopPropagation()}
      >
        <header>
          <h2 id={titleId}>{t('Open external link?')}</h2>
          <p>{t("You're about to visit an external website.")}</p>
        </header>
        <div
          className={`wrendle-link-address${href.length > kLongAddress ? ' wrendle-link-long' : ''}`}
          tabIndex={href.length > kLongAddress ? 0 : undefined}
        >
          {href}
        </div>
        <footer>
          <button type="button" onClick={() => copy(href)}>
            {copied ? t('Copied') : t('Copy link')}
          </button>
          <button
            type="button"
            className="wrendle-primary"
            autoFocus
            onClick={() => {
              onOpen(href)
              onClose()
            }}
          >
            {t('Open link')}
          </button>
        </footer>
      </div>
    </div>
  )
}
