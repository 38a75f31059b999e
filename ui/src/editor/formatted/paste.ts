// Plain text into the formatted view.
//
// | clipboard text                                   | inserted as                          |
// |--------------------------------------------------|--------------------------------------|
// | looks like Markdown (the Markdown views' rule)   | literally: paragraphs at runs of two |
// |                                                  | or more newlines, single newlines as |
// |                                                  | hard breaks, replacing the selection |
// | anything else                                    | the engine's own paste handling      |
//
// The menu's "Paste" inserts the clipboard's plain text the literal way too. A large paste goes
// in a part at a time (below).
import {
  DOMParser as PMDOMParser,
  Fragment,
  Slice,
  type Node as PMNode,
  type ResolvedPos,
} from 'prosemirror-model'
import type { Transaction } from 'prosemirror-state'
import type { EditorView } from 'prosemirror-view'
import { looksLikeMarkdown } from '../markdown/rules'
import { schema } from '../schema'

function paragraph(block: string): PMNode {
  const inline: PMNode[] = []
  block.split('\n').forEach((line, i) => {
    if (i > 0) inline.push(schema.nodes.hardBreak.create())
    if (line) inline.push(schema.text(line))
  })
  return schema.nodes.paragraph.create(null, inline)
}

/** The text as plain paragraphs, open at both ends so its first and last join the context. */
export function literalSlice(text: string): Slice {
  const blocks = text.replace(/\r\n?/g, '\n').split(/\n{2,}/)
  return new Slice(Fragment.from(blocks.map(paragraph)), 1, 1)
}

// ---- large pastes ------------------------------------------------------------------------------
//
// A paste of a whole manuscript (hundreds of thousands of characters) is parsed once, but put
// into the document a part at a time: the engine draws each part's blocks and the page lays them
// out and paints before the next part goes in. Drawing and laying out megabytes at once held the
// window for many seconds.
//
// | clipboard                       | parsed as                                          |
// |---------------------------------|----------------------------------------------------|
// | text that looks like Markdown   | `literalSlice`                                     |
// | HTML                            | the schema's parse rules over an inert document    |
// | other text                      | a paragraph per line (the engine's own rule)       |
//
// The first transaction replaces the selection with the first and the last block (joined with
// the text around the selection as a one-shot paste would be); the blocks between go in after
// it, at the boundary before the last block, mapped through any change made meanwhile. The
// editable element is `aria-busy` until the last part is in.

/** From this many characters on, a paste goes in a part at a time. */
export const kLargePaste = 256 * 1024
/**
 * A part aims at this many milliseconds from its start to the next part's, its drawing, layout
 * and paint included; the next part's size follows what the last one took. The page lays out
 * the whole document at each part, so larger parts as the document grows keep the paste from
 * taking quadratic time.
 */
const kCycleBudgetMs = 250
const kPasteMeta = 'wrendleLargePaste'

/** The clipboard's content as the formatted view takes a large paste. */
export function largePasteSlice(text: string, html: string, $context: ResolvedPos): Slice {
  if (looksLikeMarkdown(text)) return literalSlice(text)
  if (!html) {
    const lines = text.replace(/\r\n?/g, '\n').split(/\n+/)
    return new Slice(Fragment.from(lines.map(paragraph)), 1, 1)
  }
  const body = new DOMParser().parseFromString(html, 'text/html').body
  return PMDOMParser.fromSchema(schema).parseSlice(body, { context: $context })
}

/** Schedules the next part once the page has painted. */
export type Schedule = (run: () => void) => void

export const afterPaint: Schedule = (run) =>
  void requestAnimationFrame(() => void setTimeout(run, 0))

export interface PasteInParts {
  /** Follows a transaction made while the paste goes in (the author's typing, renumbering). */
  map(tr: Transaction): void
  /** Stops before the next part (new content, the surface going away). */
  cancel(): void
}

/**
 * Starts putting `slice` in place of the selection a part at a time; null when it is no case for
 * parts (few blocks, open ends that are not text blocks, a selection not in a top-level block),
 * which the caller pastes at once.
 */
export function pasteInParts(
  view: EditorView,
  slice: Slice,
  schedule: Schedule,
  onEnd: () => void,
): PasteInParts | null {
  const blocks: PMNode[] = []
  slice.content.forEach((block) => void blocks.push(block))
  const [first, last] = [blocks[0], blocks[blocks.length - 1]]
  const { $from, $to } = view.state.selection
  if (blocks.length < 3 || slice.openStart > 1 || slice.openEnd > 1) return null
  if (!first.isTextblock || !last.isTextblock || $from.depth !== 1 || $to.depth !== 1) return null
  const tr = view.state.tr.replaceSelection(
    new Slice(Fragment.from([first, last]), slice.openStart, slice.openEnd),
  )
  const $head = tr.selection.$head
  if ($head.depth !== 1) return null
  let at = $head.before(1)
  let next = 1
  let size = 50
  let started = 0
  let stopped = false
  const dom = view.dom
  const stop = () => {
    stopped = true
    dom.removeAttribute('aria-busy')
    onEnd()
  }
  const part = () => {
    if (stopped) return
    const { doc } = view.state
    if (at > doc.content.size || doc.resolve(at).depth !== 0) return stop()
    const now = performance.now()
    if (started) {
      const took = Math.max(1, now - started)
      size = Math.round(Math.max(size / 2, Math.min(size * 2, (size * kCycleBudgetMs) / took)))
      size = Math.max(10, size)
    }
    started = now
    const end = Math.min(blocks.length - 1, next + size)
    const fragment = Fragment.fromArray(blocks.slice(next, end))
    const insert = view.state.tr.insert(at, fragment).setMeta(kPasteMeta, true)
    if (end === blocks.length - 1) insert.scrollIntoView()
    view.dispatch(insert)
    at += fragment.size
    next = end
    if (next < blocks.length - 1) schedule(part)
    else stop()
  }
  dom.setAttribute('aria-busy', 'true')
  view.dispatch(tr.setMeta(kPasteMeta, true))
  schedule(part)
  return {
    map(tr) {
      if (stopped || !tr.docChanged || tr.getMeta(kPasteMeta)) return
      const mapped = tr.mapping.mapResult(at, -1)
      if (mapped.deleted) stop()
      at = mapped.pos
    },
    cancel: () => void (stopped || stop()),
  }
}
