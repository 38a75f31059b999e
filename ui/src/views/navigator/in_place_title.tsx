import { useEffect, useRef, useState } from 'react'

export interface InPlaceTitleProps {
  value: string
  /** Called with the trimmed text when it is non-empty and differs from `value`. */
  onCommit: (text: string) => void
  /** Called once the field closes, committed or not. */
  onClose: () => void
  label: string
  className?: string
}

/** A name edited in place: Enter or leaving the field commits, Escape restores the old value. */
export function InPlaceTitle({ value, onCommit, onClose, label, className }: InPlaceTitleProps) {
  const [text, setText] = useState(value)
  const input = useRef<HTMLInputElement>(null)
  // Escape and Enter close the field, whose blur must not commit a second time.
  const closed = useRef(false)

  useEffect(() => {
    input.current?.focus()
    input.current?.select()
  }, [])

  const close = (commit: boolean) => {
    if (closed.current) return
    closed.current = true
    const trimmed = text.trim()
    if (commit && trimmed !== '' && trimmed !== value.trim()) onCommit(trimmed)
    onClose()
  }

  return (
    <input
      ref={input}
      className={className ?? 'wrendle-nav-rename'}
      aria-label={label}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => {
        event.stopPropagation()
        if (event.key === 'Enter') {
          event.preventDefault()
          close(true)
        } else if (event.key === 'Escape') {
          event.preventDefault()
          setText(value)
          close(false)
        }
      }}
      onBlur={() => close(true)}
      onClick={(event) => event.stopPropagation()}
    />
  )
}
