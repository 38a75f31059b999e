// The splash's first frame, written into the page's HTML at build time, so the engine paints it
// as soon as the HTML and its style sheet are in, without waiting for the scripts. The page's own
// splash (splash.tsx) replaces it on its first render and continues its animation from where the
// HTML's copy has got to.
import { MARK_DOTS, MARK_DOT_RADIUS, MARK_OUTLINE, MARK_VIEWBOX } from './mark_shape'

/** The layers drawn over the mark's outline, bottom to top; `traced` ones are drawn along it. */
export const SPLASH_LAYERS = [
  { className: 'wrendle-splash-ghost', traced: true },
  { className: 'wrendle-splash-wash', traced: false },
  { className: 'wrendle-splash-fill', traced: false },
  { className: 'wrendle-splash-trace', traced: true },
  { className: 'wrendle-splash-trace-head', traced: true },
] as const

/** Marks the copy in the HTML: hidden from assistive technology, which hears the page's own. */
export const BOOT_SPLASH_ATTRIBUTE = 'data-boot-splash'

// The root element as index.html has it; the build stops when it is not found.
const ROOT = /<div id="root"([^>]*)><\/div>/

/**
 * The splash as HTML, the same elements as the page's own. The claim is a placeholder of the
 * same height (its text is in the active language, which only the scripts know; it stays
 * invisible for its first 2.67 s); the name is the same in every language.
 */
export function bootSplashMarkup(): string {
  const paths = SPLASH_LAYERS.map(
    (layer) =>
      `<path class="${layer.className}" d="${MARK_OUTLINE}"${layer.traced ? ' pathLength="1"' : ''}></path>`,
  ).join('')
  const dots = MARK_DOTS.map(
    (dot, i) =>
      `<circle class="wrendle-splash-dot wrendle-splash-dot-${i + 1}" cx="${dot.cx}" cy="${dot.cy}" r="${MARK_DOT_RADIUS}"></circle>`,
  ).join('')
  return (
    `<div class="wrendle-splash" ${BOOT_SPLASH_ATTRIBUTE} aria-hidden="true">` +
    `<div class="wrendle-splash-mark"><svg width="100" viewBox="${MARK_VIEWBOX}" aria-hidden="true">` +
    `${paths}${dots}</svg></div>` +
    `<div class="wrendle-splash-name">Wrendle</div>` +
    `<div class="wrendle-splash-claim">&nbsp;</div></div>`
  )
}

/** index.html with the splash inside its root element. */
export function withBootSplash(html: string): string {
  if (!ROOT.test(html)) throw new Error('index.html has no empty <div id="root"> for the splash')
  return html.replace(
    ROOT,
    (_, attributes: string) => `<div id="root"${attributes}>${bootSplashMarkup()}</div>`,
  )
}

/**
 * How long the HTML's splash has been animating, in ms; 0 once the page has drawn over it (a
 * later splash starts from the beginning) or with reduced motion (nothing animates).
 */
export function bootSplashElapsed(doc: Document): number {
  const ghost = doc.querySelector(`[${BOOT_SPLASH_ATTRIBUTE}] .wrendle-splash-ghost`)
  const time = ghost?.getAnimations?.()[0]?.currentTime
  return typeof time === 'number' && time > 0 ? time : 0
}
