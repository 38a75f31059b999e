import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { EditorState } from 'prosemirror-state'
import { EditorView } from 'prosemirror-view'
import { aidsLayerPlugin } from './aids_layer'
import type { SurfaceOptions } from '../surface'
import { paragraphNumbersPlugin } from './decorations'
import { doc, h, node, p, txt } from './testing'

// A fake layout, as the engine would give it: top-level block i is 100 px high at i * 100 in the
// scroller's content, which shows 300 px of it from `scroll` on; every character of a block is
// 10 px wide on one line 20 px high, 10 px below the block's top, counted from the start of the
// block's text. A block listed in `unlaid` has no boxes for its text (not laid out yet).
const layout = { scroll: 0, unlaid: new Set<number>(), measured: [] as number[] }

const rect = (left: number, top: number, width: number, height: number) =>
  ({
    left,
    top,
    width,
    height,
    right: left + width,
    bottom: top + height,
    x: left,
    y: top,
  }) as DOMRect

function blockOf(target: Node): { index: number; block: Element } | null {
  for (
    let el = target instanceof Element ? target : target.parentElement;
    el;
    el = el.parentElement
  ) {
    const root = el.parentElement
    if (root?.classList.contains('ProseMirror')) {
      return { index: Array.prototype.indexOf.call(root.children, el), block: el }
    }
  }
  return null
}

/** The offset of `offset` in `text` counted from the start of its block's text. */
function blockOffset(block: Element, text: Node, offset: number): number {
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT)
  let before = 0
  for (let n = walker.nextNode(); n && n !== text; n = walker.nextNode()) {
    before += (n as Text).data.length
  }
  return before + offset
}

function installLayout() {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this.classList.contains('wrendle-scroller')) return rect(0, 0, 800, 300)
    if (this.classList.contains('ProseMirror') || this.classList.contains('wrendle-aids-layer')) {
      return rect(0, -layout.scroll, 600, this.classList.contains('ProseMirror') ? 1000 : 0)
    }
    const found = blockOf(this)
    return found ? rect(0, found.index * 100 - layout.scroll, 600, 100) : rect(0, 0, 0, 0)
  })
  const proto = Range.prototype as unknown as { getClientRects: () => DOMRect[] }
  proto.getClientRects = function (this: Range) {
    const found = blockOf(this.startContainer)
    if (!found || layout.unlaid.has(found.index)) return []
    if (this.startContainer === this.endContainer && this.endOffset === this.startOffset + 1) {
      layout.measured.push(found.index)
      const at = blockOffset(found.block, this.startContainer, this.startOffset)
      return [rect(at * 10, found.index * 100 - layout.scroll + 10, 10, 20)]
    }
    return [rect(0, found.index * 100 - layout.scroll + 10, 600, 20)]
  }
}

const aids = { showSpaces: true, showBlockEndMarks: false, showParagraphNumbers: false }
let view: EditorView | null = null

function open(...blocks: Array<Record<string, unknown>>) {
  const scroller = document.createElement('div')
  scroller.className = 'wrendle-scroller'
  document.body.appendChild(scroller)
  view = new EditorView(scroller, {
    state: EditorState.create({
      doc: node(doc(...blocks)),
      plugins: [paragraphNumbersPlugin(() => options()), aidsLayerPlugin(() => aids)],
    }),
  })
  return scroller
}

const options = (): SurfaceOptions => ({
  ...aids,
  markupPasteMode: 'paragraphs',
  spellLanguage: null,
})
const layer = () => document.querySelector('.wrendle-aids-layer')

/** The spans of one kind on the layer, as "text@left,top". */
function spans(kind: string): string[] {
  return [...document.querySelectorAll(`.wrendle-aids-layer .${kind}`)].map(
    (el) =>
      `${el.textContent}@${parseFloat((el as HTMLElement).style.left)},${parseFloat((el as HTMLElement).style.top)}`,
  )
}

/** The dots drawn, as "x,y" of their centres in the scroller's content. */
function dots(): string[] {
  const d = layer()?.querySelector('path')?.getAttribute('d') ?? ''
  return [...d.matchAll(/M([-\d.]+) ([-\d.]+)a([\d.]+)/g)].map(
    (m) => `${Math.round(Number(m[1]) + Number(m[3]))},${Math.round(Number(m[2]))}`,
  )
}

const frame = () => vi.advanceTimersToNextTimer()
const settle = () => vi.runOnlyPendingTimers()
const paragraphs = (count: number) =>
  Array.from({ length: count }, (_, i) => p(txt(`block ${i} text`)))

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'],
  })
  Object.assign(layout, { scroll: 0, unlaid: new Set(), measured: [] })
  Object.assign(aids, { showSpaces: true, showBlockEndMarks: false, showParagraphNumbers: false })
  installLayout()
})
afterEach(() => {
  view?.destroy()
  view = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('the layer of the view aids', () => {
  it('marks the end of every paragraph and heading, moved in the key frame', () => {
    Object.assign(aids, { showSpaces: false, showBlockEndMarks: true })
    open(p(txt('a b')), h(2, txt('c')), p())
    frame()
    // After the last character (right edge: offset * 10 + 10), or where an empty block's line is.
    const mark = 'wrendle-invisible-mark-paragraph'
    expect(spans(mark)).toEqual(['\u00b6@30,10', '\u00b6@10,110', '\u00b6@0,210'])
    expect(document.querySelector('.ProseMirror .wrendle-invisible-mark')).toBeNull()
    view!.dispatch(view!.state.tr.insertText('de', 4))
    frame()
    expect(spans(mark)[0]).toBe('\u00b6@50,10')
  })

  it('numbers the top-level paragraphs and headings up to level 3 beside their first line', () => {
    Object.assign(aids, { showSpaces: false, showParagraphNumbers: true })
    open(p(txt('a')), h(4, txt('b')), p(txt('c')))
    frame()
    expect(spans('wrendle-paragraph-number')).toEqual(['1@0,0', '2@0,200'])
    expect(document.querySelector('.ProseMirror .wrendle-paragraph-number')).toBeNull()
    view!.dispatch(view!.state.tr.insert(0, node(p(txt('new')))))
    frame()
    expect(spans('wrendle-paragraph-number')).toEqual(['1@0,0', '2@0,100'])
  })
})

describe('the dots of "Show spaces"', () => {
  it('sit on the plain spaces of the text, in every text of a block', () => {
    // Centres: x = offset * 10 + 5; y = block top + 10 + 20 * 0.57.
    const rows: Array<[string, Record<string, unknown>, string[]]> = [
      ['one space', p(txt('a b')), ['15,21']],
      ['two in a row', p(txt('a  b')), ['15,21', '25,21']],
      ['a no-break space keeps its look', p(txt('a\u00a0b c')), ['35,21']],
      ['no space', p(txt('word')), []],
      ['across marks', p(txt('a '), txt('b c', 'bold')), ['15,21', '35,21']],
      ['after a hard break', p(txt('a'), { type: 'hardBreak' }, txt('b c')), ['25,21']],
    ]
    for (const [label, block, expected] of rows) {
      open(block)
      frame()
      expect(dots(), label).toEqual(expected)
      view!.destroy()
      view = null
      document.body.innerHTML = ''
    }
  })

  it('measures only the blocks on screen, and draws the ones a scroll shows', () => {
    const scroller = open(...paragraphs(10))
    frame()
    expect(new Set(layout.measured)).toEqual(new Set([0, 1, 2]))
    expect(dots()).toContain('55,221') // block 2's first space, in the content's coordinates

    layout.scroll = 500
    layout.measured = []
    scroller.dispatchEvent(new Event('scroll'))
    frame()
    expect(new Set(layout.measured)).toEqual(new Set([5, 6, 7]))
    expect(dots()).toEqual(['55,521', '75,521', '55,621', '75,621', '55,721', '75,721'])
  })

  it('keep the last dots of the block typed in for the key frame, measured right after', () => {
    open(...paragraphs(3))
    frame()
    layout.measured = []
    const state = view!.state
    view!.dispatch(state.tr.insertText('x ', state.doc.child(0).nodeSize + 1)) // block 1's start
    frame()
    // The frame measured nothing: block 1 keeps its dots until the task after it.
    expect(layout.measured).toEqual([])
    expect(dots().filter((d) => d.endsWith(',121'))).toEqual(['55,121', '75,121'])
    settle()
    expect(dots().filter((d) => d.endsWith(',121'))).toEqual(['15,121', '75,121', '95,121'])
    // Block 0 was not touched; block 2 follows a changed block and is measured again.
    expect(layout.measured).not.toContain(0)
  })

  it('draw a block that was not laid out yet in the next frame', () => {
    open(...paragraphs(2))
    layout.unlaid.add(1)
    frame()
    expect(dots()).toEqual(['55,21', '75,21'])
    layout.unlaid.clear()
    frame()
    expect(dots()).toEqual(['55,21', '75,21', '55,121', '75,121'])
  })

  it('leave no layer while the aid is off, and go with the view', () => {
    const scroller = open(p(txt('a b')))
    frame()
    expect(layer()?.getAttribute('aria-hidden')).toBe('true')
    aids.showSpaces = false
    view!.dispatch(view!.state.tr)
    expect(layer()).toBeNull()
    scroller.dispatchEvent(new Event('scroll'))
    view!.dispatch(view!.state.tr.insertText(' c', 2))
    settle()
    expect(layer()).toBeNull()

    aids.showSpaces = true
    view!.dispatch(view!.state.tr)
    frame()
    expect(dots()).toHaveLength(2)
    view!.destroy()
    view = null
    expect(layer()).toBeNull()
    expect(scroller.children).toHaveLength(0)
  })
})
