// The view aids of the formatted view drawn on one layer beside the text, inside the writing
// surface's scroller: a dot over every space ("Show spaces"), "¶" at the end of every paragraph
// and heading (`wrendle-invisible-mark-paragraph`), the paragraph numbers in a gutter before
// the text (`wrendle-paragraph-number`). The text itself is left alone: any box inside a
// paragraph (a span per space, a mark or a number in its line, even a pseudo-element) made the
// engine lay out the whole paragraph again on every key, and a span per space hundreds of boxes.
//
// | when                                        | what                                          |
// |---------------------------------------------|-----------------------------------------------|
// | an aid is switched on                       | the layer is added after the editable element |
// | the document, the aids or their numbers     | before the next frame: what is on screen is   |
// | changed; the scroller scrolled or resized;  | measured (a range each space, one for each    |
// | its style (fonts, sizes, spacing) changed;  | block's end) and drawn anew                   |
// | a font loaded                               |                                               |
// | every aid is switched off, the view goes    | the layer and its listeners go                |
//
// Only the blocks in the scroller's visible band are measured: a block off screen skips layout
// (`content-visibility`), and measuring it would lay it out; within a long text node the first
// visible space is found by bisection. The layer scrolls with the text (it is positioned in the
// scroller) and takes no pointer events, so clicks and selections reach the text; its colours
// are the theme's aid colour, from the style sheet.
import type { Node as PMNode } from 'prosemirror-model'
import { Plugin, type EditorState } from 'prosemirror-state'
import type { EditorView } from 'prosemirror-view'
import type { SurfaceOptions } from '../surface'
import { invisiblesKey, numbersKey, paragraphNumbers } from './decorations'

const SVG = 'http://www.w3.org/2000/svg'

/** The offsets of the spaces that get a dot: U+0020 only (a no-break space keeps its look). */
function spaceOffsets(text: string): number[] {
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

/** Measures the text with one reused range. */
class TextMeter {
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

  /** The box after which a textblock's end mark stands: its last character or trailing break. */
  end(block: Element): { x: number; top: number; height: number } | null {
    const last = block.lastChild
    if (last instanceof HTMLBRElement) {
      this.range.selectNode(last)
      const r = this.range.getClientRects()[0]
      return r ? { x: r.left, top: r.top, height: r.height } : null
    }
    const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT)
    let text: Text | null = null
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if ((node as Text).data && !inWidget(node as Text, block)) text = node as Text
    }
    if (!text) return null
    this.range.setStart(text, text.data.length - 1)
    this.range.setEnd(text, text.data.length)
    const rects = this.range.getClientRects()
    const r = rects[rects.length - 1]
    return r ? { x: r.right, top: r.top, height: r.height } : null
  }

  rect(node: Text, offset: number): DOMRect | undefined {
    this.range.setStart(node, offset)
    this.range.setEnd(node, offset + 1)
    const rects = this.range.getClientRects()
    for (let i = 0; i < rects.length; i++) if (rects[i].width > 0) return rects[i]
    return undefined
  }
}

/** Whether a text is drawn by a widget (a mark, a number) inside `root`: not the author's. */
function inWidget(text: Text, root: Element): boolean {
  const widget = text.parentElement?.closest('[contenteditable=false]')
  return !!widget && widget !== root && root.contains(widget)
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
  meter: TextMeter,
): Dots {
  const dots: Dots = []
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text
    const spaces = spaceOffsets(text.data)
    if (!spaces.length) continue
    if (inWidget(text, root)) continue
    const around = text.parentElement!.getBoundingClientRect()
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

/** An end mark: where its line starts and the line's size, relative to the block's box. */
interface End {
  x: number
  top: number
  fontSize: string
  lineHeight: number
}

const TEXTBLOCKS = 'p, h1, h2, h3, h4, h5, h6'

/** The end marks of the paragraphs and headings of a top-level block. */
function measureEnds(block: Element, box: DOMRect, meter: TextMeter): End[] {
  const ends: End[] = []
  const textblocks = block.matches(TEXTBLOCKS) ? [block] : [...block.querySelectorAll(TEXTBLOCKS)]
  for (const textblock of textblocks) {
    const at = meter.end(textblock)
    if (!at) continue
    const style = getComputedStyle(textblock)
    const lineHeight = parseFloat(style.lineHeight) || at.height
    // The mark's own line, as high as the text's, puts it on the text's baseline.
    ends.push({
      x: at.x - box.left,
      top: at.top - (lineHeight - at.height) / 2 - box.top,
      fontSize: style.fontSize,
      lineHeight,
    })
  }
  return ends
}

/** What was measured of one block: its width then, the part measured, what is drawn in it. */
interface BlockDots {
  width: number
  height: number
  top: number // relative to the block's box
  bottom: number
  dots: Dots
  ends: End[]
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

type Aids = Pick<SurfaceOptions, 'showSpaces' | 'showBlockEndMarks' | 'showParagraphNumbers'>

/** Spans of one kind on the layer, reused from draw to draw. */
class Spans {
  private spans: HTMLElement[] = []
  private used = 0

  constructor(
    private parent: HTMLElement,
    private className: string,
  ) {}

  next(text: string, left: number, top: number, style: Record<string, string>) {
    let span = this.spans[this.used]
    if (!span) {
      span = document.createElement('span')
      span.className = this.className
      this.parent.appendChild(span)
      this.spans.push(span)
    }
    this.used++
    if (span.textContent !== text) span.textContent = text
    const all: Record<string, string> = {
      ...style,
      left: `${left.toFixed(1)}px`,
      top: `${top.toFixed(1)}px`,
    }
    for (const key in all)
      if (span.style.getPropertyValue(key) !== all[key]) span.style.setProperty(key, all[key])
  }

  /** Removes the spans this draw did not use. */
  end() {
    for (const span of this.spans.splice(this.used)) span.remove()
    this.used = 0
  }
}

/**
 * The layer of one editor view while an aid is on.
 *
 * Measuring a space costs tens of microseconds, so what was measured is kept per block, by the
 * block's node (the engine keeps the nodes of blocks a change did not touch) and relative to the
 * block's box, and reused while the block keeps its size: a key press in one paragraph moves
 * the other blocks' dots without measuring them. The block being typed in keeps its last dots
 * in the key's frame (its end marks are measured, two ranges at most) and is measured right
 * after it, so the key's paint never waits for it.
 */
class AidsLayer {
  private layer: HTMLElement | null = null
  private path: SVGPathElement | null = null
  private ends: Spans | null = null
  private numbers: Spans | null = null
  private frame = 0
  private settling = 0
  private later = false
  private stops: Array<() => void> = []
  private meter: TextMeter | null = null
  private measured = new WeakMap<PMNode, BlockDots>()
  private drawn = new WeakMap<Element, BlockDots>()
  private aids: Aids

  constructor(
    private view: EditorView,
    private options: () => Aids,
  ) {
    this.aids = { ...options() }
    this.update(view, null)
  }

  update(view: EditorView, before: EditorState | null) {
    const { showSpaces, showBlockEndMarks, showParagraphNumbers } = this.options()
    const changed =
      showSpaces !== this.aids.showSpaces ||
      showBlockEndMarks !== this.aids.showBlockEndMarks ||
      showParagraphNumbers !== this.aids.showParagraphNumbers
    this.aids = { showSpaces, showBlockEndMarks, showParagraphNumbers }
    const on = showSpaces || showBlockEndMarks || showParagraphNumbers
    if (on && !this.layer) this.attach()
    else if (!on && this.layer) this.detach()
    else if (!on) return
    else if (changed || (before && decorationsChanged(before, view.state))) {
      this.forget()
      this.schedule()
    } else if (before && before.doc !== view.state.doc) {
      this.forgetNeighbours(before.doc, view.state.doc)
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
    const layer = document.createElement('div')
    layer.className = 'wrendle-aids-layer'
    layer.setAttribute('aria-hidden', 'true')
    const dots = document.createElementNS(SVG, 'svg')
    dots.setAttribute('class', 'wrendle-space-dots')
    const path = document.createElementNS(SVG, 'path')
    dots.appendChild(path)
    layer.appendChild(dots)
    scroller.insertBefore(layer, this.view.dom.nextSibling)
    this.layer = layer
    this.path = path
    this.ends = new Spans(layer, 'wrendle-invisible-mark wrendle-invisible-mark-paragraph')
    this.numbers = new Spans(layer, 'wrendle-paragraph-number')
    this.meter = new TextMeter()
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
    this.layer = this.path = this.ends = this.numbers = this.meter = null
  }

  // Before the next frame is painted: the text is laid out for that frame anyway, and what is
  // drawn for the blocks not typed in moves with their text in the same frame.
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

  /** Draws what is on screen; answers whether a changed block kept its last dots (`quick`). */
  private draw(quick: boolean): boolean {
    const { layer, path, meter, ends, numbers } = this
    if (!layer || !path || !meter || !ends || !numbers || !layer.parentElement) return false
    const root = this.view.dom
    const band = visibleBand(layer.parentElement)
    const origin = layer.getBoundingClientRect()
    const numbering = paragraphNumbers(this.view.state)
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
      if (meter.skipped(block)) {
        // Drawn in the next frame, laid out by then.
        this.later = true
        continue
      }
      const node = this.nodeOf(block)
      const top = Math.max(band.top, box.top) - box.top
      const bottom = Math.min(band.bottom, box.bottom) - box.top
      let dots = node && this.measured.get(node)
      // A block of another size was laid out anew (a font, a line added): measured again.
      const same = (kept: BlockDots) => kept.width === box.width && kept.height === box.height
      if (dots && same(dots)) {
        if (this.aids.showSpaces) this.extend(dots, block, box, top, bottom, root, meter)
      } else if (quick && (dots = this.drawn.get(block)) && same(dots)) {
        stale = true
        dots = { ...dots, ends: this.aids.showBlockEndMarks ? measureEnds(block, box, meter) : [] }
      } else {
        dots = {
          width: box.width,
          height: box.height,
          top,
          bottom,
          dots: this.aids.showSpaces
            ? measureBlock(block, box, top + box.top, bottom + box.top, root, meter)
            : [],
          ends: this.aids.showBlockEndMarks ? measureEnds(block, box, meter) : [],
        }
        if (node) this.measured.set(node, dots)
      }
      this.drawn.set(block, dots)
      const dx = box.left - origin.left
      const dy = box.top - origin.top
      pathOf(dots.dots, dx, dy, parts)
      for (const end of dots.ends) {
        ends.next('\u00b6', end.x + dx, end.top + dy, {
          'font-size': end.fontSize,
          'line-height': `${end.lineHeight}px`,
        })
      }
      const number = numbering?.[this.indexOf(block)] ?? 0
      if (number > 0) {
        numbers.next(String(number), dx, dy, {
          'line-height': getComputedStyle(block).lineHeight,
        })
      }
    }
    ends.end()
    numbers.end()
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
    meter: TextMeter,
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
    const index = this.indexOf(block)
    return index >= 0 ? this.view.state.doc.child(index) : null
  }

  /** The index among the document's top-level nodes of the one a block shows; -1 if none. */
  private indexOf(block: Element): number {
    try {
      const $pos = this.view.state.doc.resolve(this.view.posAtDOM(block, 0))
      return $pos.depth >= 1 ? $pos.index(0) : -1
    } catch {
      return -1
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

export function aidsLayerPlugin(options: () => Aids): Plugin {
  return new Plugin({ view: (view) => new AidsLayer(view, options) })
}
