// Keyboard movement through a group of rows, as in a desktop tree: one row of the group is in the
// tab order (the last one focused, else the selected one, else the first); the arrow keys, Home
// and End move the focus between the rows, and each row handles Enter, F2, Delete and Ctrl+D
// (Cmd+D) itself.
import { useState, type KeyboardEvent } from 'react'

const kRow = '[data-nav-row]'

export interface RowActions {
  /** Enter: what a plain click does. */
  onOpen: () => void
  /** F2: start renaming in place. */
  onRename?: () => void
  /** Delete (or Backspace with Cmd): move to the Trash. */
  onTrash?: () => void
  /** Ctrl+D or Cmd+D: duplicate (documents). */
  onDuplicate?: () => void
}

export function useRoving(selectedKey: string | null, keys: readonly string[]) {
  const [focused, setFocused] = useState<string | null>(null)
  const tabStop =
    focused !== null && keys.includes(focused)
      ? focused
      : selectedKey !== null && keys.includes(selectedKey)
        ? selectedKey
        : (keys[0] ?? null)

  /** Arrow keys on the group's container. */
  const onGroupKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const steps: Record<string, number> = {
      ArrowDown: 1,
      ArrowUp: -1,
      Home: -Infinity,
      End: Infinity,
    }
    const step = steps[event.key]
    if (step === undefined || event.altKey || event.ctrlKey || event.metaKey) return
    const rows = [...event.currentTarget.querySelectorAll<HTMLElement>(kRow)]
    if (rows.length === 0) return
    const current = rows.indexOf((event.target as HTMLElement).closest<HTMLElement>(kRow)!)
    const next =
      step === -Infinity
        ? 0
        : step === Infinity
          ? rows.length - 1
          : Math.min(rows.length - 1, Math.max(0, current < 0 ? 0 : current + step))
    event.preventDefault()
    rows[next].focus()
  }

  /** The props of one row. */
  const rowProps = (key: string, actions: RowActions) => ({
    'data-nav-row': key,
    tabIndex: key === tabStop ? 0 : -1,
    onFocus: () => setFocused(key),
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (event.target !== event.currentTarget) return
      if (event.key === 'Enter') actions.onOpen()
      else if (event.key === 'F2' && actions.onRename) actions.onRename()
      else if (
        (event.key === 'Delete' || (event.key === 'Backspace' && event.metaKey)) &&
        actions.onTrash
      )
        actions.onTrash()
      else if (
        event.key.toLowerCase() === 'd' &&
        (event.ctrlKey || event.metaKey) &&
        !event.altKey &&
        !event.shiftKey &&
        actions.onDuplicate
      )
        actions.onDuplicate()
      else return
      event.preventDefault()
    },
  })

  return { onGroupKeyDown, rowProps }
}
