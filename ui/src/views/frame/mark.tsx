// The Wrendle mark: a page with a folded corner holding three dots. One outline path serves the
// traced stroke, the ghost, the wash and the filled mark, so the splash can draw it in layers.
import { MARK_DOT_RADIUS, MARK_DOTS, MARK_OUTLINE, MARK_VIEWBOX } from './mark_shape'

export interface MarkProps {
  width?: number
  className?: string
  title?: string
}

/** The plain mark, for buttons and bands. */
export function Mark({ width = 24, className, title }: MarkProps) {
  return (
    <svg
      className={className}
      width={width}
      viewBox={MARK_VIEWBOX}
      role={title ? 'img' : undefined}
      aria-label={title}
      aria-hidden={title ? undefined : true}
    >
      <path
        d={MARK_OUTLINE}
        fill="none"
        stroke="currentColor"
        strokeWidth="6"
        strokeLinejoin="round"
      />
      {MARK_DOTS.map((dot) => (
        <circle key={dot.cx} cx={dot.cx} cy={dot.cy} r={MARK_DOT_RADIUS} fill="currentColor" />
      ))}
    </svg>
  )
}
