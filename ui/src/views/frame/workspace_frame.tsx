import {
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
  type ReactNode,
} from 'react'
import { LanguageMenu, useTranslation } from '../../i18n'
import {
  deskWidthAt,
  DESKTOP_QUERY,
  navigatorWidthAt,
  workspaceColumns,
  type WorkspaceLayout,
} from './layout'
import { Mark } from './mark'
import { ThemeControl, ThemeCycleButton } from './theme_control'
import type { ThemeMode } from './theme'
import { useMediaQuery, useWindowWidth } from './use_media'
import { useEscape } from './use_escape'

export interface WorkspaceFrameProps {
  layout: WorkspaceLayout
  onLayoutChange: (layout: WorkspaceLayout) => void
  themeMode: ThemeMode
  onThemeChange: (mode: ThemeMode) => void
  focusMode: boolean
  onExitFocus: () => void
  /** The column contents: the navigator, the centre's content, the editorial desk. */
  navigator: ReactNode
  content: ReactNode
  desk: ReactNode
  /** Items of the header bar before the theme control (save status, badges). */
  headerItems?: ReactNode
  /** The account button at the foot of the navigation rail. */
  account?: ReactNode
}

/** The workspace's frame: the five-column grid from 768 px up, one column with sheets below. */
export function WorkspaceFrame(props: WorkspaceFrameProps) {
  const desktop = useMediaQuery(DESKTOP_QUERY)
  return desktop ? <DesktopFrame {...props} /> : <NarrowFrame {...props} />
}

type Side = 'left' | 'right'

function DesktopFrame({
  layout,
  onLayoutChange,
  themeMode,
  onThemeChange,
  focusMode,
  onExitFocus,
  navigator,
  content,
  desk,
  headerItems,
  account,
}: WorkspaceFrameProps) {
  const { t } = useTranslation()
  const windowWidth = useWindowWidth()
  const grid = useRef<HTMLDivElement>(null)
  const [dragging, setDragging] = useState<Side | null>(null)

  useEscape(onExitFocus, focusMode)

  const handleProps = (side: Side) => {
    const inactive = focusMode || (side === 'left' ? layout.leftCollapsed : layout.rightCollapsed)
    return {
      className: `wrendle-resize-handle${inactive ? ' wrendle-inactive' : ''}`,
      'data-testid': `resize-${side}`,
      onPointerDown: (event: PointerEvent<HTMLDivElement>) => {
        if (inactive || event.button !== 0) return
        event.currentTarget.setPointerCapture?.(event.pointerId)
        setDragging(side)
      },
      onPointerMove: (event: PointerEvent<HTMLDivElement>) => {
        if (dragging !== side || !grid.current) return
        const box = grid.current.getBoundingClientRect()
        onLayoutChange(
          side === 'left'
            ? { ...layout, leftWidth: navigatorWidthAt(event.clientX, box.left, window.innerWidth) }
            : { ...layout, rightWidth: deskWidthAt(event.clientX, box.right, window.innerWidth) },
        )
      },
      onPointerUp: () => setDragging(null),
      onPointerCancel: () => setDragging(null),
    }
  }

  useEffect(() => {
    if (!dragging) return
    const body = document.body
    body.classList.add('wrendle-resizing')
    return () => body.classList.remove('wrendle-resizing')
  }, [dragging])

  const style = {
    '--wrendle-workspace-columns': workspaceColumns(layout, windowWidth),
  } as CSSProperties
  const toggle = (side: Side) =>
    onLayoutChange(
      side === 'left'
        ? { ...layout, leftCollapsed: !layout.leftCollapsed }
        : { ...layout, rightCollapsed: !layout.rightCollapsed },
    )

  return (
    <div
      className={`wrendle-workspace${focusMode ? ' wrendle-focus' : ''}`}
      style={style}
      ref={grid}
    >
      <aside className="wrendle-workspace-left">
        {layout.leftCollapsed ? (
          <nav className="wrendle-rail wrendle-window-corner" data-wrendle-drag-region="deep">
            <div className="wrendle-rail-top">
              <button
                type="button"
                aria-label={t('Expand navigation')}
                title={t('Wrendle — expand navigation')}
                onClick={() => toggle('left')}
              >
                <Mark width={24} />
              </button>
              <button
                type="button"
                aria-label={t('Expand navigation')}
                onClick={() => toggle('left')}
              >
                <ChevronIcon direction="right" />
              </button>
            </div>
            <div className="wrendle-rail-bottom">
              <LanguageMenu iconOnly />
              {account}
            </div>
          </nav>
        ) : (
          navigator
        )}
      </aside>
      <div {...handleProps('left')} />
      {focusMode ? <div className="wrendle-focus-backdrop" data-wrendle-drag-region="" /> : null}
      <header className="wrendle-header" data-wrendle-drag-region="deep">
        {headerItems}
        <ThemeControl mode={themeMode} onChange={onThemeChange} />
      </header>
      <main className={focusMode ? 'wrendle-centre wrendle-focus-panel' : 'wrendle-centre'}>
        {focusMode ? (
          <button
            type="button"
            className="wrendle-focus-exit"
            aria-label={t('Exit focus mode')}
            onClick={onExitFocus}
          >
            ×
          </button>
        ) : null}
        {content}
      </main>
      <div {...handleProps('right')} />
      <aside className="wrendle-workspace-right">
        {layout.rightCollapsed ? (
          <nav className="wrendle-rail">
            <button
              type="button"
              aria-label={t('Expand Editorial Desk')}
              onClick={() => toggle('right')}
            >
              <ChevronIcon direction="left" />
            </button>
          </nav>
        ) : (
          <div className="wrendle-desk">
            <div className="wrendle-desk-top" data-wrendle-drag-region="">
              <button
                type="button"
                aria-label={t('Collapse Editorial Desk')}
                onClick={() => toggle('right')}
              >
                <ChevronIcon direction="right" />
              </button>
            </div>
            {desk}
          </div>
        )}
      </aside>
    </div>
  )
}

function NarrowFrame({ themeMode, onThemeChange, navigator, content, desk }: WorkspaceFrameProps) {
  const { t } = useTranslation()
  const [sheet, setSheet] = useState<Side | null>(null)
  return (
    <div className="wrendle-narrow">
      <header className="wrendle-narrow-bar">
        <button type="button" onClick={() => setSheet('left')}>
          {t('Projects')}
        </button>
        <div className="wrendle-narrow-brand">
          <Mark width={18} />
          <span>Wrendle</span>
          <span className="wrendle-narrow-claim">{t('Write quietly.')}</span>
        </div>
        <ThemeCycleButton mode={themeMode} onChange={onThemeChange} />
        <button type="button" onClick={() => setSheet('right')}>
          {t('Editorial Desk')}
        </button>
      </header>
      <main className="wrendle-centre">{content}</main>
      {sheet ? (
        <div className="wrendle-sheet-backdrop" onClick={() => setSheet(null)}>
          <div
            className={`wrendle-sheet wrendle-sheet-${sheet}`}
            role="dialog"
            aria-label={sheet === 'left' ? t('Projects and documents') : t('Editorial Desk')}
            onClick={(event) => event.stopPropagation()}
          >
            {sheet === 'left' ? navigator : desk}
          </div>
        </div>
      ) : null}
    </div>
  )
}

function ChevronIcon({ direction }: { direction: 'left' | 'right' }) {
  return (
    <svg
      width="14"
      height="14"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      aria-hidden="true"
    >
      <path d={direction === 'right' ? 'M6 3l5 5-5 5' : 'M10 3 5 8l5 5'} />
    </svg>
  )
}
