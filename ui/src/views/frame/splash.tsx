import { useState, type CSSProperties } from 'react'
import { useTranslation } from '../../i18n'
import { bootSplashElapsed, SPLASH_LAYERS } from './boot_splash'
import { MARK_DOT_RADIUS, MARK_DOTS, MARK_OUTLINE, MARK_VIEWBOX } from './mark_shape'

export interface SplashProps {
  leaving: boolean
}

/**
 * Over everything while the session and the workspace come up. The schedule of its animation
 * lives in frame.css; with reduced motion everything is shown at once. The first one takes over
 * from the copy in the page's HTML (boot_splash.ts), which is still there while it first renders,
 * and continues its animation from the same point.
 */
export function Splash({ leaving }: SplashProps) {
  const { t } = useTranslation()
  const [elapsed] = useState(() => bootSplashElapsed(document))
  const style =
    elapsed > 0
      ? ({ '--wrendle-splash-elapsed': `${Math.round(elapsed)}ms` } as CSSProperties)
      : undefined
  return (
    <div
      className={`wrendle-splash${leaving ? ' wrendle-splash-leaving' : ''}`}
      role="status"
      aria-label={t('Opening Wrendle')}
      data-testid="splash"
      style={style}
    >
      <div className="wrendle-splash-mark">
        <svg width="100" viewBox={MARK_VIEWBOX} aria-hidden="true">
          {SPLASH_LAYERS.map((layer) => (
            <path
              key={layer.className}
              className={layer.className}
              d={MARK_OUTLINE}
              pathLength={layer.traced ? 1 : undefined}
            />
          ))}
          {MARK_DOTS.map((dot, i) => (
            <circle
              key={dot.cx}
              className={`wrendle-splash-dot wrendle-splash-dot-${i + 1}`}
              cx={dot.cx}
              cy={dot.cy}
              r={MARK_DOT_RADIUS}
            />
          ))}
        </svg>
      </div>
      <div className="wrendle-splash-name">Wrendle</div>
      <div className="wrendle-splash-claim">{t('Write quietly')}</div>
    </div>
  )
}
