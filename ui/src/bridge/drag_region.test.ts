import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installDragRegions, isDragPress } from './drag_region'

const kFixture = `
  <header id="deep" data-shell-drag-region="deep">
    <span id="deep-text">Chapter one</span>
    <button id="deep-button"><span id="deep-button-label">Save</span></button>
    <a id="deep-link" href="/docs"><b id="deep-link-text">Docs</b></a>
    <a id="deep-anchor">no href</a>
    <input id="deep-input" />
    <div id="deep-tabbable" tabindex="0"><i id="deep-tabbable-child"></i></div>
    <div id="deep-untabbable" tabindex="-1"></div>
    <div id="deep-role" role="menuitem"></div>
    <div id="deep-presentation" role="presentation"></div>
    <div id="deep-editable" contenteditable="true"></div>
    <div id="deep-no" data-shell-drag-region="false"><span id="deep-no-child"></span></div>
    <button id="deep-button-region" data-shell-drag-region="deep">Also moves</button>
    <div id="deep-host"></div>
  </header>
  <div id="bare" data-shell-drag-region><span id="bare-child"></span></div>
  <div id="true" data-shell-drag-region="true"><span id="true-child"></span></div>
  <div id="odd" data-shell-drag-region="maybe"></div>
  <div id="plain"><span id="plain-child"></span></div>
`

beforeEach(() => {
  document.body.innerHTML = kFixture
  const host = document.getElementById('deep-host')!
  host.attachShadow({ mode: 'open' }).innerHTML = '<span id="in-shadow">shadow</span>'
})
afterEach(() => {
  document.body.innerHTML = ''
})

function element(id: string): Element {
  const found =
    document.getElementById(id) ??
    document.getElementById('deep-host')!.shadowRoot!.getElementById(id)
  if (!found) throw new Error(`no element ${id}`)
  return found
}

/** The composed path of a real event dispatched at `id`. */
function pathOf(id: string): EventTarget[] {
  let path: EventTarget[] = []
  const listener = (event: Event) => (path = event.composedPath())
  document.addEventListener('mousedown', listener, true)
  element(id).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, composed: true }))
  document.removeEventListener('mousedown', listener, true)
  return path
}

describe('isDragPress', () => {
  it.each([
    { target: 'deep', drags: true, why: 'a deep region itself' },
    { target: 'deep-text', drags: true, why: 'text inside a deep region' },
    { target: 'in-shadow', drags: true, why: 'inside a shadow root in a deep region' },
    { target: 'deep-button', drags: false, why: 'a button stops the walk' },
    { target: 'deep-button-label', drags: false, why: 'inside a button' },
    { target: 'deep-link-text', drags: false, why: 'inside a link' },
    { target: 'deep-anchor', drags: true, why: 'an anchor without href is not a link' },
    { target: 'deep-input', drags: false, why: 'a form control' },
    { target: 'deep-tabbable-child', drags: false, why: 'inside an element with tab index 0' },
    { target: 'deep-untabbable', drags: true, why: 'tab index -1 is not interactive' },
    { target: 'deep-role', drags: false, why: 'an interactive role' },
    { target: 'deep-presentation', drags: true, why: 'a role that is not interactive' },
    { target: 'deep-editable', drags: false, why: 'editable text' },
    { target: 'deep-no-child', drags: false, why: 'the nearest region says "false"' },
    { target: 'deep-button-region', drags: true, why: 'a control that is itself a region' },
    { target: 'bare', drags: true, why: 'a bare region itself' },
    { target: 'bare-child', drags: false, why: 'a child of a bare region' },
    { target: 'true', drags: true, why: 'a "true" region itself' },
    { target: 'true-child', drags: false, why: 'a child of a "true" region' },
    { target: 'odd', drags: false, why: 'an unknown value' },
    { target: 'plain-child', drags: false, why: 'no region at all' },
  ])('$target → $drags ($why)', ({ target, drags }) => {
    expect(isDragPress(pathOf(target))).toBe(drags)
  })
})

describe('installDragRegions', () => {
  let invoke: ReturnType<typeof vi.fn>
  let uninstall: () => void

  function press(id: string, init: MouseEventInit & { type?: string } = {}): MouseEvent {
    const event = new MouseEvent(init.type ?? 'mousedown', {
      bubbles: true,
      cancelable: true,
      composed: true,
      button: 0,
      detail: 1,
      ...init,
    })
    element(id).dispatchEvent(event)
    return event
  }

  function install(platform: 'macos' | 'other') {
    invoke = vi.fn(() => Promise.resolve(null))
    uninstall = installDragRegions(document, { platform, invoke })
  }
  afterEach(() => uninstall())

  it.each([
    {
      label: 'single press',
      init: { detail: 1 },
      commands: ['start_window_drag'],
      prevented: true,
    },
    {
      label: 'double press',
      init: { detail: 2 },
      commands: ['toggle_window_maximize'],
      prevented: true,
    },
    { label: 'triple press', init: { detail: 3 }, commands: [], prevented: false },
    { label: 'right button', init: { button: 2 }, commands: [], prevented: false },
  ])('$label on a region', ({ init, commands, prevented }) => {
    install('other')
    const event = press('deep-text', init)
    expect(invoke.mock.calls.map((call) => call[0])).toEqual(commands)
    expect(event.defaultPrevented).toBe(prevented)
  })

  it('leaves a press on a button inside a region alone', () => {
    install('other')
    const event = press('deep-button-label')
    expect(invoke).not.toHaveBeenCalled()
    expect(event.defaultPrevented).toBe(false)
  })

  it('maximises on macOS at mouse-up, only when the pointer has not moved', () => {
    install('macos')
    press('deep-text', { detail: 2, screenX: 10, screenY: 20 })
    expect(invoke).not.toHaveBeenCalled()
    press('deep-text', { type: 'mouseup', detail: 2, screenX: 10, screenY: 20 })
    expect(invoke.mock.calls).toEqual([['toggle_window_maximize']])

    invoke.mockClear()
    press('deep-text', { detail: 2, screenX: 10, screenY: 20 })
    press('deep-text', { type: 'mousemove', screenX: 14, screenY: 20 })
    press('deep-text', { type: 'mouseup', screenX: 10, screenY: 20 })
    expect(invoke).not.toHaveBeenCalled()
  })

  it('stops listening once removed', () => {
    install('other')
    uninstall()
    press('deep-text')
    expect(invoke).not.toHaveBeenCalled()
  })
})
