// What the hybrid view draws over the Markdown source, built for the visible ranges only so a
// keystroke costs the lines on screen whatever the chapter's length.
//
// | plugin        | draws                                       | rebuilt on                      |
// |---------------|---------------------------------------------|---------------------------------|
// | lineClasses   | cm-md-* classes, data-md-num when numbered  | edit, scroll, caret move        |
// | noteComments  | cm-wrendle-note-comment + data-note-id,     | edit, scroll (only the changed  |
// |               | each comment one atomic range               | lines are matched again)        |
//
// Paragraph numbers come from a running count cached per line (ParagraphNumbering); an edit
// drops the cache from its first changed line on.
import { RangeSetBuilder } from '@codemirror/state'
import {
  Decoration,
  type DecorationSet,
  EditorView,
  MatchDecorator,
  ViewPlugin,
  type ViewUpdate,
} from '@codemirror/view'
import { classifyLine, lineClasses, NOTE_COMMENT, ParagraphNumbering } from './rules'

export function lineClassesPlugin(showNumbers: boolean) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet
      numbering = new ParagraphNumbering()
      // Line decorations are shared between lines with the same class and number.
      cache = new Map<string, Decoration>()

      constructor(view: EditorView) {
        this.decorations = this.build(view)
      }

      update(u: ViewUpdate) {
        if (u.docChanged) {
          let first = u.startState.doc.length
          u.changes.iterChangedRanges((fromA) => {
            first = Math.min(first, fromA)
          })
          this.numbering.invalidateFrom(u.startState.doc.lineAt(first).number)
        }
        if (u.docChanged || u.viewportChanged || u.selectionSet)
          this.decorations = this.build(u.view)
      }

      decoration(classes: string, num: number): Decoration {
        const key = `${classes}|${num}`
        let deco = this.cache.get(key)
        if (!deco) {
          if (this.cache.size > 2000) this.cache.clear()
          const attributes: Record<string, string> = num ? { 'data-md-num': String(num) } : {}
          deco = Decoration.line({ class: classes, attributes })
          this.cache.set(key, deco)
        }
        return deco
      }

      build(view: EditorView): DecorationSet {
        const { doc, selection } = view.state
        const caretLine = doc.lineAt(selection.main.head).number
        const builder = new RangeSetBuilder<Decoration>()
        let last = 0
        for (const { from, to } of view.visibleRanges) {
          for (let pos = from; pos <= to;) {
            const line = doc.lineAt(pos)
            pos = line.to + 1
            if (line.number <= last) continue
            last = line.number
            const classes = lineClasses(classifyLine(line.text), line.number === caretLine)
            const num = showNumbers ? this.numbering.numberOf(doc, line.number) : 0
            builder.add(line.from, line.from, this.decoration(classes, num))
          }
        }
        return builder.finish()
      }
    },
    { decorations: (plugin) => plugin.decorations },
  )
}

const noteMatcher = new MatchDecorator({
  regexp: NOTE_COMMENT,
  decoration: (match) =>
    Decoration.mark({
      class: 'cm-wrendle-note-comment',
      attributes: { 'data-note-id': match[1] },
    }),
})

export const noteComments = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet
    constructor(view: EditorView) {
      this.decorations = noteMatcher.createDeco(view)
    }
    update(u: ViewUpdate) {
      this.decorations = noteMatcher.updateDeco(u, this.decorations)
    }
  },
  {
    decorations: (plugin) => plugin.decorations,
    provide: (plugin) =>
      EditorView.atomicRanges.of((view) => view.plugin(plugin)?.decorations ?? Decoration.none),
  },
)
