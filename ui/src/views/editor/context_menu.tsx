// The formatted view's context menu, drawn at the pointer from the entries of the menu model.
import { useEffect, useRef } from 'react'
import { useTranslation } from '../../i18n'
import { usePopupMenu } from '../frame/popup_menu'
import type { MenuEntry } from './surfaces'

export type MenuItem = Extract<MenuEntry, { kind: 'item' }>

export interface ContextMenuProps {
  at: { x: number; y: number }
  entries: MenuEntry[]
  onChoose: (entry: MenuItem) => void
  onClose: () => void
}

export function ContextMenu({ at, entries, onChoose, onClose }: ContextMenuProps) {
  const { t } = useTranslation()
  // The shared popup closes on a press outside or Escape; here that ends the menu.
  const { open, setOpen, root } = usePopupMenu()
  const opened = useRef(false)
  useEffect(() => setOpen(true), [setOpen])
  useEffect(() => {
    if (open) opened.current = true
    else if (opened.current) onClose()
  }, [open, onClose])
  return (
    <div
      ref={root}
      role="menu"
      className="wrendle-context-menu"
      data-testid="editor-context-menu"
      style={{ left: at.x, top: at.y }}
    >
      {entries.map((entry, index) =>
        entry.kind === 'separator' ? (
          <div key={`separator-${index}`} role="separator" />
        ) : (
          <button
            key={`${entry.id}-${index}`}
            type="button"
            role={entry.active === undefined ? 'menuitem' : 'menuitemcheckbox'}
            aria-checked={entry.active}
            disabled={entry.disabled}
            className={entry.active ? 'wrendle-active' : undefined}
            onClick={() => {
              onClose()
              onChoose(entry)
            }}
          >
            {/* The model's labels are the catalogs' English texts. */}
            {t(entry.label)}
          </button>
        ),
      )}
    </div>
  )
}
