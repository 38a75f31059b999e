import { invokeCommand } from './shell'

/** The attribute that marks parts of the page that move the window. */
export const kDragRegionAttribute = 'data-shell-drag-region'

const kInteractiveTags = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'OPTION', 'SUMMARY'])
const kInteractiveRoles = new Set([
  'button',
  'checkbox',
  'combobox',
  'link',
  'listbox',
  'menuitem',
  'menuitemcheckbox',
  'menuitemradio',
  'option',
  'radio',
  'scrollbar',
  'searchbox',
  'slider',
  'spinbutton',
  'switch',
  'tab',
  'textbox',
  'treeitem',
])

/** Whether a press on `element` belongs to the element itself (a control, a link, ...). */
function isInteractive(element: Element): boolean {
  if (kInteractiveTags.has(element.tagName.toUpperCase())) return true
  if ((element.tagName === 'A' || element.tagName === 'AREA') && element.hasAttribute('href')) {
    return true
  }
  const tabIndex = element.getAttribute('tabindex')
  if (tabIndex !== null && tabIndex.trim() !== '-1') return true
  const role = element.getAttribute('role')
  if (role !== null && kInteractiveRoles.has(role.trim().toLowerCase())) return true
  // The walk passes through the editing host, so its own attribute is enough.
  const editable = element.getAttribute('contenteditable')
  return editable !== null && editable.trim().toLowerCase() !== 'false'
}

/**
 * Decides whether a press whose composed path is `path` (target first) moves the window.
 * Walking up from the target, an interactive element without the attribute stops the walk;
 * otherwise the first element with the attribute decides: "false" never drags, "deep" always
 * drags, an empty value or "true" drags only when that element is the target itself.
 */
export function isDragPress(path: readonly EventTarget[]): boolean {
  const target = path[0]
  for (const node of path) {
    if (!(node instanceof Element)) continue
    const value = node.getAttribute(kDragRegionAttribute)
    if (value === null) {
      if (isInteractive(node)) return false
      continue
    }
    switch (value.trim().toLowerCase()) {
      case 'deep':
        return true
      case '':
      case 'true':
        return node === target
      default:
        return false
    }
  }
  return false
}

export interface DragRegionOptions {
  /** On macOS a double click maximises on mouse-up, and only if the pointer has not moved. */
  platform: 'macos' | 'other'
  invoke?: (name: string) => Promise<unknown>
}

/**
 * Lets drag regions move the window: a single press starts a window drag, a double press
 * toggles maximisation. Returns a function that removes the handlers.
 */
export function installDragRegions(target: Document, options: DragRegionOptions): () => void {
  const invoke = options.invoke ?? ((name: string) => invokeCommand(name))
  const run = (name: string) => {
    invoke(name).catch((error) => console.warn(`${name} failed:`, error))
  }
  // Where the second press of a double click happened (macOS only), until the button is up.
  let pendingToggle: { x: number; y: number } | null = null

  const onMouseDown = (event: MouseEvent) => {
    pendingToggle = null
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return
    if (!isDragPress(event.composedPath())) return
    event.preventDefault()
    if (event.detail === 1) {
      run('start_window_drag')
    } else if (options.platform === 'macos') {
      pendingToggle = { x: event.screenX, y: event.screenY }
    } else {
      run('toggle_window_maximize')
    }
  }
  const onMouseMove = (event: MouseEvent) => {
    if (pendingToggle && (event.screenX !== pendingToggle.x || event.screenY !== pendingToggle.y)) {
      pendingToggle = null
    }
  }
  const onMouseUp = (event: MouseEvent) => {
    const press = pendingToggle
    pendingToggle = null
    if (!press || event.button !== 0) return
    if (event.screenX === press.x && event.screenY === press.y) run('toggle_window_maximize')
  }

  target.addEventListener('mousedown', onMouseDown, true)
  target.addEventListener('mousemove', onMouseMove, true)
  target.addEventListener('mouseup', onMouseUp, true)
  return () => {
    target.removeEventListener('mousedown', onMouseDown, true)
    target.removeEventListener('mousemove', onMouseMove, true)
    target.removeEventListener('mouseup', onMouseUp, true)
  }
}
