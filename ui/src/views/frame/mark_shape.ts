// The mark's shapes, without React: the build writes the splash's first frame into the page from
// them too (boot_splash.ts).

export const MARK_OUTLINE =
  'M22 10h42l18 18v58a6 6 0 0 1-6 6H22a6 6 0 0 1-6-6V16a6 6 0 0 1 6-6zM64 10v14a4 4 0 0 0 4 4h14'
export const MARK_DOTS = [
  { cx: 34, cy: 60 },
  { cx: 49, cy: 60 },
  { cx: 64, cy: 60 },
] as const
export const MARK_VIEWBOX = '0 0 98 102'
export const MARK_DOT_RADIUS = '5.5'
