import { useEffect, useId, useRef, useState } from 'react'

/**
 * A menu that opens from its button: open state, the id its button controls, and the root
 * element; a press outside the root or Escape closes it.
 */
export function usePopupMenu<Root extends HTMLElement = HTMLDivElement>() {
  const [open, setOpen] = useState(false)
  const root = useRef<Root>(null)
  const menuId = useId()

  useEffect(() => {
    if (!open) return
    const close = (event: Event) => {
      if (
        event instanceof KeyboardEvent
          ? event.key === 'Escape'
          : !root.current?.contains(event.target as Node)
      ) {
        setOpen(false)
      }
    }
    document.addEventListener('mousedown', close)
    document.addEventListener('keydown', close)
    return () => {
      document.removeEventListener('mousedown', close)
      document.removeEventListener('keydown', close)
    }
  }, [open])

  return { open, setOpen, root, menuId }
}
