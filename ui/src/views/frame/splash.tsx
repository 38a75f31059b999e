import { useTranslation } from '../../i18n'
import { MARK_DOTS, MARK_OUTLINE, MARK_VIEWBOX } from './mark'

export interface SplashProps {
  leaving: boolean
}

/**
 * Over everything while the session and the workspace come up. The schedule of its animation
 * lives in frame.css; with reduced motion everything is shown at once.
 */
export function Splash({ leaving }: SplashProps) {
  const { t } = useTranslation()
  return (
    <div
      className={`wrendle-splash${leaving ? ' wrendle-splash-leaving' : ''}`}
      role="status"
      aria-label={t('Opening Wrendle')}
      data-testid="splash"
    >
      <div className="wrendle-splash-mark">
        <svg width="100" viewBox={MARK_VIEWBOX} aria-hidden="true">
          <path className="wrendle-splash-ghost" d={MARK_OUTLINE} pathLength={1} />
          <path className="wrendle-splash-wash" d={MARK_OUTLINE} />
          <path className="wrendle-splash-fill" d={MARK_OUTLINE} />
          <path className="wrendle-splash-trace" d={MARK_OUTLINE} pathLength={1} />
          <path className="wrendle-splash-trace-head" d={MARK_OUTLINE} pathLength={1} />
          {MARK_DOTS.map((dot, i) => (
            <circle
              key={dot.cx}
              className={`wrendle-splash-dot wrendle-splash-dot-${i + 1}`}
              cx={dot.cx}
              cy={dot.cy}
              r="5.5"
            />
          ))}
        </svg>
      </div>
      <div className="wrendle-splash-name">Wrendle</div>
      <div className="wrendle-splash-claim">{t('Write quietly')}</div>
    </div>
  )
}
