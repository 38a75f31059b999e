import { Trans, useTranslation } from '../../i18n'
import { Mark } from '../frame/mark'

export interface SignInScreenProps {
  /** The sign-in runs in the browser; the button waits for it. */
  signingIn: boolean
  /** The last attempt's failure, in English as the session words it. */
  error: string | null
  /** False when this build has no OAuth client identifier. */
  canSignIn: boolean
  /** The product website's host name, for the note and the Terms and Privacy links. */
  website: string
  onSignIn: () => void
}

/** The signed-out screen: one card, centred, with the band and the sign-in button. */
export function SignInScreen({
  signingIn,
  error,
  canSignIn,
  website,
  onSignIn,
}: SignInScreenProps) {
  const { t } = useTranslation()
  return (
    <div className="wrendle-sign-in wrendle-window-corner" data-wrendle-drag-region="deep">
      <section className="wrendle-sign-in-card">
        <div className="wrendle-sign-in-band">
          <Mark width={40} />
          <div className="wrendle-sign-in-name">Wrendle</div>
          <div className="wrendle-sign-in-claim">{t('Write quietly.')}</div>
        </div>
        <div className="wrendle-sign-in-content">
          <h1>{t('Enter your writing room.')}</h1>
          <p>{t('Sign in to keep your projects separate and your workspace where you left it.')}</p>
          <button
            type="button"
            onClick={onSignIn}
            disabled={signingIn || !canSignIn}
            data-testid="sign-in"
          >
            {signingIn ? t('Waiting for your browser…') : t('Sign in')}
          </button>
          <p className="wrendle-sign-in-note">
            <Trans
              text="This opens your browser at {website}. Your password, your passkey and your password manager stay there — this window never sees them."
              values={{ website }}
            />
          </p>
          {canSignIn ? null : (
            <p className="wrendle-sign-in-note">
              {t('This build has no OAuth client id, so it cannot sign in.')}
            </p>
          )}
          {error ? (
            <p className="wrendle-sign-in-error" role="alert">
              {error}
            </p>
          ) : null}
          <ul className="wrendle-sign-in-facts">
            <li>{t('Your projects are scoped to your account.')}</li>
            <li>{t('AI providers still use your own keys.')}</li>
          </ul>
          <nav className="wrendle-sign-in-links">
            <a href={`https://${website}/terms`}>{t('Terms')}</a>
            <a href={`https://${website}/privacy`}>{t('Privacy')}</a>
          </nav>
        </div>
      </section>
    </div>
  )
}
