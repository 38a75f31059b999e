// Typing aids of the formatted view.
//
// | typed                 | becomes                                                             |
// |-----------------------|---------------------------------------------------------------------|
// | `"`                   | “ at the start of a block, after white space, after one of          |
// |                       | { [ ( < ' " or an opening curly quote (or a hard break); else ”     |
// | `'`                   | ‘ in the same places; else ’ (so "don't" gets an apostrophe)        |
// | `==text==`            | "text" with the highlight mark (the text neither starts nor ends    |
// |                       | with a blank)                                                       |
//
// Rules never fire inside code (code blocks and the code mark).
import { InputRule, inputRules } from 'prosemirror-inputrules'
import type { Plugin } from 'prosemirror-state'
import { schema } from '../schema'

// Leaf nodes (hard breaks, footnote references) read as this character in the text before the
// caret.
const kLeaf = '\ufffc'
const kOpeningContext = /[\s{[(<'"\u201c\u2018\ufffc]/

/** Whether a quote typed after `previous` ('' at the start of a block) opens. */
export function opensQuote(previous: string): boolean {
  return previous === '' || previous === kLeaf || kOpeningContext.test(previous)
}

function quoteRule(straight: string, opening: string, closing: string): InputRule {
  return new InputRule(new RegExp(`${straight}$`), (state, match, start, end) => {
    const previous = match.input?.charAt((match.index ?? 0) - 1) ?? ''
    return state.tr.insertText(opensQuote(previous) ? opening : closing, start, end)
  })
}

const highlightRule = new InputRule(/==([^=\s](?:[^=]*[^=\s])?)==$/, (state, match, start, end) => {
  const text = match[1]
  const textStart = start + 2
  const textEnd = textStart + text.length
  const mark = schema.marks.highlight.create()
  return state.tr
    .delete(textEnd, end)
    .delete(start, textStart)
    .addMark(start, start + text.length, mark)
    .removeStoredMark(mark)
})

export function typingAids(): Plugin {
  return inputRules({
    rules: [quoteRule('"', '\u201c', '\u201d'), quoteRule("'", '\u2018', '\u2019'), highlightRule],
  })
}
