import { usePopupMenu } from '../views/frame/popup_menu'
import { LANGUAGES } from './languages'
import { useTranslation } from './react'

export interface LanguageMenuProps {
  /** In the collapsed navigation rail: the globe alone, labelled "Language". */
  iconOnly?: boolean
}

/** The globe button and its menu of the five languages, the active one checked. */
export function LanguageMenu({ iconOnly = false }: LanguageMenuProps) {
  const { language, t, activate } = useTranslation()
  const { open, setOpen, root, menuId } = usePopupMenu()
  const active = LANGUAGES.find((entry) => entry.code === language) ?? LANGUAGES[0]

  return (
    <div className="wrendle-language" ref={root}>
      <button
        type="button"
        className="wrendle-language-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={menuId}
        aria-label={iconOnly ? t('Language') : undefined}
        title={iconOnly ? t('Language') : undefined}
        onClick={() => setOpen((value) => !value)}
      >
        <GlobeIcon />
        {iconOnly ? null : <span>{active.name}</span>}
      </button>
      {open ? (
        <ul className="wrendle-language-menu" role="menu" id={menuId}>
          {LANGUAGES.map((entry) => (
            <li key={entry.code} role="none">
              <button
                type="button"
                role="menuitemradio"
                aria-checked={entry.code === language}
                onClick={() => {
                  activate(entry.code)
                  setOpen(false)
                }}
              >
                <span className="wrendle-language-check" aria-hidden="true">
                  {entry.code === language ? '✓' : ''}
                </span>
                {entry.name}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  )
}

function GlobeIcon() {
  return (
    <svg
      width="16"
      height="16"
      viewBox="0 0 16 16"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
    >
      <circle cx="8" cy="8" r="6.5" />
      <path d="M1.5 8h13M8 1.5c2 2 2.8 4.2 2.8 6.5S10 12.5 8 14.5M8 1.5C6 3.5 5.2 5.7 5.2 8S6 12.5 8 14.5" />
    </svg>
  )
}
