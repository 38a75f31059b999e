import { useEffect, useState } from 'react'
import { usePopupMenu } from '../frame/popup_menu'
import { useTranslation } from '../../i18n'

export interface AccountProfile {
  name: string
  email: string
  picture: string | null
}

export interface AccountMenuProps {
  /** The signed-in author; null until the profile has been fetched. */
  profile: AccountProfile | null
  onSignOut: () => void
}

/**
 * Up to two upper-case initials: of the first two words of the name, else of the email, else
 * "?".
 */
export function initials(profile: AccountProfile | null): string {
  const source = profile?.name.trim() || profile?.email.trim() || ''
  const letters = source
    .split(/\s+/)
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => Array.from(word)[0].toUpperCase())
    .join('')
  return letters || '?'
}

function Avatar({ profile, size }: { profile: AccountProfile | null; size: 'small' | 'large' }) {
  const [failed, setFailed] = useState(false)
  const picture = profile?.picture
  useEffect(() => setFailed(false), [picture])
  return (
    <span className={`wrendle-avatar wrendle-avatar-${size}`} aria-hidden="true">
      {picture && !failed ? (
        <img src={picture} alt="" onError={() => setFailed(true)} />
      ) : (
        initials(profile)
      )}
    </span>
  )
}

/**
 * The round account button and the menu it opens upwards: the author's picture or initials,
 * name and email, and "Sign out". A click outside the button and the menu closes it.
 */
export function AccountMenu({ profile, onSignOut }: AccountMenuProps) {
  const { t } = useTranslation()
  const { open, setOpen, root, menuId } = usePopupMenu()

  return (
    <div className="wrendle-account" ref={root}>
      <button
        type="button"
        className="wrendle-account-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={menuId}
        aria-label={t('Account')}
        title={profile?.name ?? t('Account')}
        data-testid="account-button"
        onClick={() => setOpen((value) => !value)}
      >
        <Avatar profile={profile} size="small" />
      </button>
      {open ? (
        <div className="wrendle-account-menu" role="menu" id={menuId} data-testid="account-menu">
          <div className="wrendle-account-who">
            <Avatar profile={profile} size="large" />
            <div>
              <div className="wrendle-account-name" data-testid="account-name">
                {profile?.name || t('Signed in')}
              </div>
              {profile?.email ? (
                <div className="wrendle-account-email" data-testid="account-email">
                  {profile.email}
                </div>
              ) : null}
            </div>
          </div>
          <button
            type="button"
            role="menuitem"
            data-testid="sign-out"
            onClick={() => {
              setOpen(false)
              onSignOut()
            }}
          >
            {t('Sign out')}
          </button>
        </div>
      ) : null}
    </div>
  )
}
