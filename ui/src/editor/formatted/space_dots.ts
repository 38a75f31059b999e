// "Show spaces" in the formatted view: a dot over every space of the text on screen, all of them
// one path of one layer inside the writing surface's scroller. The text itself is left alone: an
// element per space made a key press in a long paragraph lay out and paint hundreds of boxes.
//
// | when                                        | what                                          |
// |---------------------------------------------|-----------------------------------------------|
// | the aid is switched on                      | the layer is added after the editable element |
// | the document or the view's decorations      | before the next frame: the spaces of the text |
// | changed; the scroller scrolled or resized;  | on screen are measured (a range each) and the |
// | its style (fonts, sizes, spacing) changed;  | path is drawn anew                            |
// | a font loaded                               |                                               |
// | the aid is switched off, the view goes      | the layer and its listeners go                |
//
// Only the blocks in the scroller's visible band are measured: a block off screen skips layout
// (`content-visibility`), and measuring it would lay it out; within a long text node the first
// visible space is found by bisection. The layer scrolls with the text (it is positioned in the
// scroller) and takes no pointer events, so clicks and selections reach the text; its colour is
// the theme's aid colour, from the style sheet.
import type { Node as PMNode } from 'prosemirror-model'
import { Plugin, type EditorState } from 'prosemirror-state'
import type { EditorView } from 'prosemirror-view'
import { invisiblesKey, numbersKey } from './decorations'

const SVG = 'http://www.w3.org/2000/svg'

/** The offsets of the spaces that get a dot: U+0020 only (a no-break space keeps its look). */
export function spaceOffsets(text: string): number[] {
  const offsets: number[] = []
  for (let at = text.indexOf(' '); at >= 0; at = text.indexOf(' ', at + 1)) offsets.push(at)
  return offsets
}

interface Band {
  top: number
  bottom: number
}

/** The part of the scroller the window shows, in viewport coordinates. */
function visibleBand(scroller: Element): Band {
  const box = scroller.getBoundingClientRect()
  return { top: Math.max(box.top, 0), bottom: Math.min(box.bottom, window.innerHeight) }
}

/** The index of the first of `count` boxes that ends below `top` (the boxes go down in order). */
function firstReaching(count: number, bottomOf: (i: number) => number, top: number): number {
  let lo = 0
  let hi = count
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (bottomOf(mid) <= top) lo = mid + 1
    else hi = mid
  }
  return lo
}

/** Measures spaces of text nodes with one reused range. */
class SpaceMeter {
  private range = document.createRange()

  /**
   * Whether the block's text is not laid out yet: a block that just came on screen skips its
   * contents (`content-visibility`) until the frame after, and its text has no boxes.
   */
  skipped(block: Element): boolean {
    const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!(node as Text).data) continue
      this.range.selectNodeContents(node)
      return this.range.getClientRects().length === 0
    }
    return false
  }

  rect(node: Text, offset: number): DOMRect | undefined {
    this.range.setStart(node, offset)
    this.range.setEnd(node, offset + 1)
    const rects = this.range.getClientRects()
    for (let i = 0; i < rects.length; i++) if (rects[i].width > 0) return rects[i]
    return undefined
  }
}

/** Dots as flat [x, y, radius, ...] triplets. */
type Dots = number[]

/**
 * The dots over the spaces of `block` whose boxes reach into [top, bottom] (viewport
 * coordinates), relative to `box` (the block's box). Text drawn by a widget (a number, a mark) is
 * not the author's and is skipped.
 */
function measureBlock(
  block: Element,
  box: DOMRect,
  top: number,
  bottom: number,
  root: HTMLElement,
  meter: SpaceMeter,
): Dots {
  const dots: Dots = []
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text
    const spaces = spaceOffsets(text.data)
    if (!spaces.length) continue
    const parent = text.parentElement!
    const widget = parent.closest('[contenteditable=false]')
    if (widget && widget !== root && root.contains(widget)) continue
    const around = parent.getBoundingClientRect()
    if (around.bottom < top || around.top > bottom) continue
    const start =
      around.top < top
        ? firstReaching(spaces.length, (i) => meter.rect(text, spaces[i])?.bottom ?? -Infinity, top)
        : 0
    for (let i = start; i < spaces.length; i++) {
      const r = meter.rect(text, spaces[i])
      if (!r) continue
      if (r.top > bottom) break
      if (r.bottom < top) continue
      // At the middle of the space, at the height of a middle dot of the text's font.
      dots.push(
        r.left + r.width / 2 - box.left,
        r.top + r.height * 0.57 - box.top,
        Math.max(0.9, r.height * 0.065),
      )
    }
  }
  return dots
}

/** What was measured of one block: its width then, the part measured, the dots in it. */
interface BlockDots {
  width: number
  top: number // relative to the block's box
  bottom: number
  dots: Dots
}

function pathOf(dots: Dots, dx: number, dy: number, parts: string[]) {
  for (let i = 0; i < dots.length; i += 3) {
    const r = dots[i + 2]
    const x = dots[i] + dx - r
    const y = dots[i + 1] + dy
    const radius = r.toFixed(2)
    const d = (2 * r).toFixed(2)
    parts.push(
      `M${x.toFixed(1)} ${y.toFixed(1)}a${radius} ${radius} 0 1 0 ${d} 0a${radius} ${radius} 0 1 0 -${d} 0`,
    )
  }
}

/**
 * The layer of one editor view while the aid is on.
 *
 * Measuring a space costs tens of microseconds, so what was measured is kept per block, by the
 * block's node (the engine keeps the nodes of blocks a change did not touch) and relative to the
 * block's box, and reused while the block keeps its width: a key press in one paragraph moves
 * the other blocks' dots without measuring them. The block being typed in keeps its last dots
 * in the key's frame and is measured right after it, so the key's paint never waits for it.
 */
class SpaceDots {
  private layer: SVGSVGElement | null = null
  private path: SVGPathElement | null = null
  private frame = 0
  private settling = 0
  private later = false
  private stops: Array<() => void> = []
  private meter: SpaceMeter | null = null
  private measured = new WeakMap<PMNode, BlockDots>()
  private drawn = new WeakMap<Element, BlockDots>()

  constructor(
    private view: EditorView,
    private shown: () => boolean,
  ) {
    this.update(view, null)
  }

  update(view: EditorView, before: EditorState | null) {
    const on = this.shown()
    if (on && !this.layer) this.attach()
    else if (!on && this.layer) this.detach()
    else if (on && before && before.doc !== view.state.doc) {
      this.forgetNeighbours(before.doc, view.state.doc)
      this.schedule()
    } else if (on && before && decorationsChanged(before, view.state)) {
      this.forget()
      this.schedule()
    }
  }

  destroy() {
    this.detach()
  }

  /**
   * Forgets every measure: the text may be laid out anew (fonts, sizes, aids). The last drawn
   * dots stay for the next quick frame, measured again right after it.
   */
  private forget() {
    this.measured = new WeakMap()
  }

  // A block's first line may depend on the block before it (no indent after a heading): the
  // blocks after changed ones are measured again; so is everything when blocks came or went.
  private forgetNeighbours(before: PMNode, after: PMNode) {
    if (before.childCount !== after.childCount) return this.forget()
    for (let i = 1; i < after.childCount; i++) {
      if (before.child(i - 1) !== after.child(i - 1)) this.measured.delete(after.child(i))
    }
  }

  private attach() {
    const scroller = this.view.dom.parentElement
    if (!scroller) return
    const layer = document.createElementNS(SVG, 'svg')
    layer.setAttribute('class', 'wrendle-space-dots')
    layer.setAttribute('aria-hidden', 'true')
    const path = document.createElementNS(SVG, 'path')
    layer.appendChild(path)
    scroller.insertBefore(layer, this.view.dom.nextSibling)
    this.layer = layer
    this.path = path
    this.meter = new SpaceMeter()
    this.measured = new WeakMap()
    this.drawn = new WeakMap()
    const redraw = () => this.schedule()
    const remeasure = () => {
      this.forget()
      this.schedule()
    }
    scroller.addEventListener('scroll', redraw, { passive: true })
    this.stops.push(() => scroller.removeEventListener('scroll', redraw))
    const styles = new MutationObserver(remeasure)
    styles.observe(scroller, { attributes: true })
    this.stops.push(() => styles.disconnect())
    if (typeof ResizeObserver !== 'undefined') {
      const sizes = new ResizeObserver(redraw)
      sizes.observe(scroller)
      sizes.observe(this.view.dom)
      this.stops.push(() => sizes.disconnect())
    }
    const fonts = document.fonts as FontFaceSet | undefined
    if (fonts?.addEventListener) {
      fonts.addEventListener('loadingdone', remeasure)
      this.stops.push(() => fonts.removeEventListener('loadingdone', remeasure))
    }
    this.schedule()
  }

  private detach() {
    if (this.frame) cancelAnimationFrame(this.frame)
    clearTimeout(this.settling)
    this.frame = this.settling = 0
    this.stops.forEach((stop) => stop())
    this.stops = []
    this.layer?.remove()
    this.layer = null
    this.path = null
    this.meter = null
  }

  // Before the next frame is painted: the text is laid out for that frame anyway, and the dots
  // of the blocks not typed in move with their text in the same frame.
  private schedule() {
    if (this.frame || !this.layer) return
    this.frame = requestAnimationFrame(() => {
      this.frame = 0
      if (this.draw(true) && !this.settling) {
        this.settling = window.setTimeout(() => {
          this.settling = 0
          this.draw(false)
        }, 0)
      }
      if (this.later) this.schedule()
    })
  }

  /** Draws the visible dots; answers whether a changed block kept its last dots (`quick`). */
  private draw(quick: boolean): boolean {
    const { layer, path, meter } = this
    if (!layer || !path || !meter || !layer.parentElement) return false
    const root = this.view.dom
    const band = visibleBand(layer.parentElement)
    const origin = layer.getBoundingClientRect()
    const parts: string[] = []
    let stale = false
    this.later = false
    const blocks = root.children
    const first = firstReaching(
      blocks.length,
      (i) => blocks[i].getBoundingClientRect().bottom,
      band.top,
    )
    for (let b = first; b < blocks.length; b++) {
      const block = blocks[b]
      const box = block.getBoundingClientRect()
      if (box.top >= band.bottom) break
      const node = this.nodeOf(block)
      const top = Math.max(band.top, box.top) - box.top
      const bottom = Math.min(band.bottom, box.bottom) - box.top
      let dots = node && this.measured.get(node)
      if (meter.skipped(block)) {
        // Drawn in the next frame, laid out by then.
        this.later = true
        continue
      }
      if (dots && dots.width === box.width) {
        this.extend(dots, block, box, top, bottom, root, meter)
      } else if (quick && (dots = this.drawn.get(block)) && dots.width === box.width) {
        stale = true
      } else {
        dots = {
          width: box.width,
          top,
          bottom,
          dots: measureBlock(block, box, top + box.top, bottom + box.top, root, meter),
        }
        if (node) this.measured.set(node, dots)
      }
      this.drawn.set(block, dots)
      pathOf(dots.dots, box.left - origin.left, box.top - origin.top, parts)
    }
    const d = parts.join('')
    if (path.getAttribute('d') !== d) path.setAttribute('d', d)
    // The layer's box covers the text (what it paints is repainted with it, never left to
    // overflow).
    const text = root.getBoundingClientRect()
    const width = `${Math.ceil(text.right - origin.left)}px`
    const height = `${Math.ceil(text.bottom - origin.top)}px`
    if (layer.style.width !== width) layer.style.width = width
    if (layer.style.height !== height) layer.style.height = height
    return stale
  }

  /** Measures the part of a kept block that scrolled into view since. */
  private extend(
    dots: BlockDots,
    block: Element,
    box: DOMRect,
    top: number,
    bottom: number,
    root: HTMLElement,
    meter: SpaceMeter,
  ) {
    const add = (from: number, to: number) => {
      const more = measureBlock(block, box, from + box.top, to + box.top, root, meter)
      for (let i = 0; i < more.length; i += 3) {
        // The measured part's own dots are there already.
        if (more[i + 1] < dots.top || more[i + 1] > dots.bottom)
          dots.dots.push(...more.slice(i, i + 3))
      }
    }
    if (top < dots.top) add(top, dots.top)
    if (bottom > dots.bottom) add(dots.bottom, bottom)
    dots.top = Math.min(dots.top, top)
    dots.bottom = Math.max(dots.bottom, bottom)
  }

  /** The top-level node a block of the editable element shows; null when it cannot be told. */
  private nodeOf(block: Element): PMNode | null {
    try {
      const $pos = this.view.state.doc.resolve(this.view.posAtDOM(block, 0))
      return $pos.depth >= 1 ? $pos.node(1) : null
    } catch {
      return null
    }
  }
}

/** Whether the aids drawn in the text changed (marks at block ends may wrap a line anew). */
function decorationsChanged(before: EditorState, after: EditorState): boolean {
  return (
    invisiblesKey.getState(before) !== invisiblesKey.getState(after) ||
    numbersKey.getState(before) !== numbersKey.getState(after)
  )
}

export function spaceDotsPlugin(shown: () => boolean): Plugin {
  return new Plugin({ view: (view) => new SpaceDots(view, shown) })
}
