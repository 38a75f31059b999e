// The Wrendle mark: a page with a folded corner holding three dots. One outline path serves the
// traced stroke, the ghost, the wash and the filled mark, so the splash can draw it in layers.

export const MARK_OUTLINE =
  'M22 10h42l18 18v58a6 6 0 0 1-6 6H22a6 6 0 0 1-6-6V16a6 6 0 0 1 6-6zM64 10v14a4 4 0 0 0 4 4h14'
export const MARK_DOTS = [
  { cx: 34, cy: 60 },
  { cx: 49, cy: 60 },
  { cx: 64, cy: 60 },
] as const
export const MARK_VIEWBOX = '0 0 98 102'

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
        <circle key={dot.cx} cx={dot.cx} cy={dot.cy} r="5.5" fill="currentColor" />
      ))}
    </svg>
  )
}
