import { cleanup, render } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { I18n, LocaleProvider } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import {
  BOOT_SPLASH_ATTRIBUTE,
  bootSplashElapsed,
  bootSplashMarkup,
  withBootSplash,
} from './boot_splash'
import { Splash } from './splash'

afterEach(() => {
  cleanup()
  document.body.innerHTML = ''
})

// The drawing of an element tree: tags, classes and shape attributes; no texts, labels or styles.
function drawing(element: Element): string {
  const shape = ['class', 'd', 'pathLength', 'pathlength', 'cx', 'cy', 'r', 'viewBox', 'width']
    .map((name) => [name.toLowerCase(), element.getAttribute(name)] as const)
    .filter(([, value]) => value !== null)
    .map(([name, value]) => `${name}=${value}`)
  const children = Array.from(element.children).map(drawing).join('')
  return `<${element.tagName.toLowerCase()} ${shape.join(' ')}>${children}</>`
}

function renderSplash() {
  return render(
    <LocaleProvider i18n={new I18n(buildCatalogs())}>
      <Splash leaving={false} />
    </LocaleProvider>,
  )
}

// A copy of the HTML's splash in the document whose ghost has been animating for `ms`.
function bootSplashAnimating(ms: number | null) {
  document.body.insertAdjacentHTML('beforeend', bootSplashMarkup())
  const ghost = document.querySelector(`[${BOOT_SPLASH_ATTRIBUTE}] .wrendle-splash-ghost`)!
  Object.assign(ghost, {
    getAnimations: () => (ms === null ? [] : [{ currentTime: ms }]),
  })
}

describe('the splash in the HTML', () => {
  it('draws exactly what the page’s own splash draws', () => {
    const host = document.createElement('div')
    host.innerHTML = bootSplashMarkup()
    const page = renderSplash().getByTestId('splash')
    expect(drawing(host.firstElementChild!)).toBe(drawing(page))
    // Hidden from assistive technology, which hears the page's own status instead.
    expect(host.firstElementChild!.getAttribute('aria-hidden')).toBe('true')
  })

  it.each([
    ['the root index.html has', '<body><div id="root" class="flex"></div></body>', true],
    ['a root with content', '<body><div id="root">x</div></body>', false],
    ['no root', '<body><main></main></body>', false],
  ])('is written into %s, or the build stops', (_, html, written) => {
    if (written) {
      const out = withBootSplash(html)
      expect(out).toContain(`<div id="root" class="flex"><div class="wrendle-splash"`)
      expect(out.endsWith('</div></body>')).toBe(true)
    } else {
      expect(() => withBootSplash(html)).toThrow(/no empty <div id="root">/)
    }
  })

  it.each([
    ['animating for 130 ms', 130, 130, '130ms'],
    ['still in its first frame', 0, 0, null],
    ['with reduced motion (no animation)', null, 0, null],
  ])('is taken over %s', (_, animating, elapsed, variable) => {
    bootSplashAnimating(animating)
    expect(bootSplashElapsed(document)).toBe(elapsed)
    const page = renderSplash().getByTestId('splash')
    expect(page.style.getPropertyValue('--wrendle-splash-elapsed') || null).toBe(variable)
  })

  it('is gone for a later splash, which starts from the beginning', () => {
    expect(bootSplashElapsed(document)).toBe(0)
    const page = renderSplash().getByTestId('splash')
    expect(page.style.getPropertyValue('--wrendle-splash-elapsed')).toBe('')
  })
})
