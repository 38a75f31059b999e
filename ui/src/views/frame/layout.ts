// The workspace's columns: the stored layout record and the rules that turn it into the grid's
// column template. Pure, so the rules are tested as a table.

export const LAYOUT_KEY = 'wrendle:workspace-layout:v3'

export interface WorkspaceLayout {
  /** Navigator width, percent of the window width; null for the default. */
  leftWidth: number | null
  /** Editorial desk width, percent of the window width; null for the default. */
  rightWidth: number | null
  /** Assistant panel width in pixels. */
  aiChatWidth: number
  leftCollapsed: boolean
  rightCollapsed: boolean
}

export const DEFAULT_LAYOUT: WorkspaceLayout = {
  leftWidth: null,
  rightWidth: null,
  aiChatWidth: 384,
  leftCollapsed: false,
  rightCollapsed: false,
}

export const DESKTOP_QUERY = '(min-width: 768px)'
export const RAIL_WIDTH = 60
/** A stored width is used only up to this many percent of the window. */
const MAX_STORED_PERCENT = 60

interface Side {
  min: number
  max: number
  fallback: string
}

export const NAVIGATOR: Side = { min: 320, max: 760, fallback: 'clamp(320px, 23vw, 480px)' }
export const DESK: Side = { min: 160, max: 560, fallback: 'clamp(280px, 20vw, 380px)' }

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value))

function column(
  side: Side,
  collapsed: boolean,
  stored: number | null,
  windowWidth: number,
): string {
  if (collapsed) return `${RAIL_WIDTH}px`
  if (stored !== null && Number.isFinite(stored) && stored > 0 && stored <= MAX_STORED_PERCENT) {
    return `${clamp((stored / 100) * windowWidth, side.min, side.max)}px`
  }
  return side.fallback
}

/** The value of `--wrendle-workspace-columns`: navigator, handle, centre, handle, desk. */
export function workspaceColumns(layout: WorkspaceLayout, windowWidth: number): string {
  const left = column(NAVIGATOR, layout.leftCollapsed, layout.leftWidth, windowWidth)
  const right = column(DESK, layout.rightCollapsed, layout.rightWidth, windowWidth)
  return `${left} 0px minmax(0, 1fr) 0px ${right}`
}

/** While dragging the navigator's handle: the new width, stored as percent of the window. */
export function navigatorWidthAt(pointerX: number, gridLeft: number, windowWidth: number): number {
  return (clamp(pointerX - gridLeft, NAVIGATOR.min, NAVIGATOR.max) / windowWidth) * 100
}

/** While dragging the desk's handle: the new width, stored as percent of the window. */
export function deskWidthAt(pointerX: number, gridRight: number, windowWidth: number): number {
  return (clamp(gridRight - pointerX, DESK.min, DESK.max) / windowWidth) * 100
}

/**
 * A stored record read back: every field of the wrong type takes its default, so a damaged
 * record never hides a column. Answers whether anything had to be replaced.
 */
export function readLayout(stored: unknown): { layout: WorkspaceLayout; repaired: boolean } {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
    return { layout: { ...DEFAULT_LAYOUT }, repaired: stored !== undefined && stored !== null }
  }
  const record = stored as Record<string, unknown>
  let repaired = false
  const pick = <K extends keyof WorkspaceLayout>(
    key: K,
    valid: (v: unknown) => boolean,
  ): WorkspaceLayout[K] => {
    if (!(key in record)) return DEFAULT_LAYOUT[key]
    if (valid(record[key])) return record[key] as WorkspaceLayout[K]
    repaired = true
    return DEFAULT_LAYOUT[key]
  }
  const width = (v: unknown) => v === null || (typeof v === 'number' && Number.isFinite(v))
  const layout: WorkspaceLayout = {
    leftWidth: pick('leftWidth', width),
    rightWidth: pick('rightWidth', width),
    aiChatWidth: pick('aiChatWidth', (v) => typeof v === 'number' && Number.isFinite(v) && v > 0),
    leftCollapsed: pick('leftCollapsed', (v) => typeof v === 'boolean'),
    rightCollapsed: pick('rightCollapsed', (v) => typeof v === 'boolean'),
  }
  return { layout, repaired }
}
