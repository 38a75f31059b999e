import { Text } from '@codemirror/state'
import { describe, expect, it } from 'vitest'
import {
  applyEdit,
  applyLineEdits,
  backspaceJoinLength,
  classifyLine,
  curlyQuote,
  type Edit,
  findExcerpt,
  findNoteComment,
  occurrenceNumber,
  plainQuote,
  footnoteEdit,
  headingEdits,
  hiddenNoteComment,
  htmlParagraphs,
  isNumbered,
  isWrapped,
  lineClasses,
  linkEdit,
  nextFootnoteNumber,
  numberedEdits,
  pageBreakEdit,
  ParagraphNumbering,
  pasteText,
  prefixEdits,
  replaceNoteComment,
  toggleWrapper,
  type Wrapper,
} from './rules'

// "a ‹b› c": the text "a b c" with "b" selected; "a‹›b" a caret.
function parse(marked: string) {
  const from = marked.indexOf('‹')
  const to = marked.indexOf('›') - 1
  return { text: marked.replace('‹', '').replace('›', ''), sel: { from, to } }
}

function show(text: string, edit: Edit): string {
  const out = applyEdit(text, edit)
  const { from, to } = edit.selection
  return out.slice(0, from) + '‹' + out.slice(from, to) + '›' + out.slice(to)
}

describe('toggling a wrapper', () => {
  const cases: [string, Wrapper, string, string][] = [
    ['wraps a selection and keeps it selected', '**', 'a ‹word› b', 'a **‹word›** b'],
    ['unwraps a selection that begins and ends with it', '**', 'a ‹**word**› b', 'a ‹word› b'],
    ['removes the wrapper around the selection', '**', 'a **‹word›** b', 'a ‹word› b'],
    ['gives an empty selection the wrapper twice', '**', 'a ‹›b', 'a **‹›**b'],
    ['removes an empty pair around the caret', '~~', 'a ~~‹›~~b', 'a ‹›b'],
    ['italic unwraps a selection in single stars', '*', '‹*word*›', '‹word›'],
    ['italic does not unwrap bold', '*', '‹**word**›', '*‹**word**›*'],
    ['italic removes single stars around', '*', 'a *‹word›* b', 'a ‹word› b'],
    ['italic leaves the stars of bold around', '*', 'a **‹word›** b', 'a ***‹word›*** b'],
    ['bold unwraps bold italic to italic', '**', '‹***word***›', '‹*word*›'],
    ['code wraps with a backtick', '`', 'run ‹ls› now', 'run `‹ls›` now'],
    ['strike wraps', '~~', '‹gone›', '~~‹gone›~~'],
    ['a lone wrapper is not a wrapped selection', '**', '‹**›', '**‹**›**'],
  ]
  for (const [label, w, input, expected] of cases) {
    it(label, () => {
      const { text, sel } = parse(input)
      expect(show(text, toggleWrapper(text, sel, w))).toBe(expected)
    })
  }

  it('reports the active state both ways', () => {
    expect(isWrapped('**bold**', { from: 0, to: 8 }, '**')).toBe(true)
    expect(isWrapped('**bold**', { from: 2, to: 6 }, '**')).toBe(true)
    expect(isWrapped('**bold**', { from: 2, to: 6 }, '*')).toBe(false)
    expect(isWrapped('plain', { from: 0, to: 5 }, '**')).toBe(false)
  })
})

describe('line prefixes over the selected lines', () => {
  const lines = (text: string) => text.split('\n')
  const cases: [string, (l: string[]) => ReturnType<typeof headingEdits>, string, string][] = [
    ['heading 2 on paragraphs', (l) => headingEdits(l, 2), 'one\ntwo', '## one\n## two'],
    ['heading 1 replaces another level', (l) => headingEdits(l, 1), '### one', '# one'],
    ['the same level is removed', (l) => headingEdits(l, 2), '## one\n# two', 'one\n## two'],
    [
      'paragraph removes any level',
      (l) => headingEdits(l, 0),
      '## one\ntwo\n###### six',
      'one\ntwo\nsix',
    ],
    ['headings skip blank lines', (l) => headingEdits(l, 1), 'one\n\ntwo', '# one\n\n# two'],
    ['"#" without a blank is no heading', (l) => headingEdits(l, 1), '#tag', '# #tag'],
    ['quote added to lines lacking it', (l) => prefixEdits(l, '> '), '> one\ntwo', '> one\n> two'],
    ['quote removed when all have it', (l) => prefixEdits(l, '> '), '> one\n> two', 'one\ntwo'],
    [
      'quote over paragraphs leaves the blank line',
      (l) => prefixEdits(l, '> '),
      'a\n\nb',
      '> a\n\n> b',
    ],
    ['quote removed across a blank line', (l) => prefixEdits(l, '> '), '> a\n\n> b', 'a\n\nb'],
    ['bullet list added', (l) => prefixEdits(l, '- '), 'a\n- b\nc', '- a\n- b\n- c'],
    ['bullet list removed', (l) => prefixEdits(l, '- '), '- a\n- b', 'a\nb'],
    ['a blank line alone gets the prefix', (l) => prefixEdits(l, '- '), '', '- '],
    ['numbers the lines from 1', numberedEdits, 'a\nb\nc', '1. a\n2. b\n3. c'],
    ['renumbers lines partly numbered', numberedEdits, '4. a\nb', '1. a\n2. b'],
    ['removes numbers when all have one', numberedEdits, '1. a\n2. b', 'a\nb'],
    ['numbering skips blank lines', numberedEdits, 'a\n\nb', '1. a\n\n2. b'],
  ]
  for (const [label, rule, input, expected] of cases) {
    it(label, () => {
      expect(applyLineEdits(lines(input), rule(lines(input))).join('\n')).toBe(expected)
    })
  }
})

describe('link, footnote and page break', () => {
  it('wraps the selection as a link', () => {
    const { text, sel } = parse('see ‹the site› now')
    expect(show(text, linkEdit(text, sel, 'https://x.org'))).toBe(
      'see [the site](https://x.org)‹› now',
    )
  })

  const numbers: [string, string, number][] = [
    ['none', 'plain text', 1],
    ['highest plus one', 'a[^2] b[^7] c[^3]', 8],
    ['named labels do not count', 'a[^note] b[^1]', 2],
    ['definitions count', 'a\n\n[^4]: text', 5],
  ]
  for (const [label, text, n] of numbers) {
    it(`numbers a new footnote: ${label}`, () => expect(nextFootnoteNumber(text)).toBe(n))
  }

  const footnotes: [string, string, string, string][] = [
    [
      'after the selection, definition after a blank line',
      'A ‹word› here.',
      ' Body ',
      'A word[^1]‹› here.\n\n[^1]: Body',
    ],
    ['text ending in a line feed', 'A‹›\n', 'x', 'A[^1]‹›\n\n[^1]: x'],
    [
      'text ending in a blank line',
      'A[^1]‹›\n\n[^1]: y\n\n',
      'x',
      'A[^1][^2]‹›\n\n[^1]: y\n\n[^2]: x',
    ],
  ]
  for (const [label, input, body, expected] of footnotes) {
    it(`inserts a footnote: ${label}`, () => {
      const { text, sel } = parse(input)
      const edit = footnoteEdit(text, sel, body)
      expect(edit && show(text, edit)).toBe(expected)
    })
  }
  it('inserts no footnote for a blank answer', () => {
    expect(footnoteEdit('a', { from: 1, to: 1 }, '  ')).toBeNull()
  })

  const breaks: [string, string, string][] = [
    ['inside a line', 'ab‹›cd', 'ab\n\n<!-- wrendle-page-break -->\n\n‹›cd'],
    ['at the start of the text', '‹›text', '<!-- wrendle-page-break -->\n\n‹›text'],
    ['at the end of the text', 'text‹›', 'text\n\n<!-- wrendle-page-break -->‹›'],
    ['on a blank line', 'a\n\n‹›\n\nb', 'a\n\n<!-- wrendle-page-break -->‹›\n\nb'],
    ['at the start of a line', 'a\n‹›b', 'a\n\n<!-- wrendle-page-break -->\n\n‹›b'],
  ]
  for (const [label, input, expected] of breaks) {
    it(`inserts a page break ${label}`, () => {
      const { text, sel } = parse(input)
      const edit = pageBreakEdit(text.slice(0, sel.to), text.slice(sel.to), sel.to)
      expect(show(text, edit)).toBe(expected)
    })
  }
})

describe('line classes', () => {
  const cases: [string, string, boolean, string][] = [
    ['', 'blank', false, 'cm-md-blank'],
    ['  \t', 'blank', false, 'cm-md-blank'],
    ['', 'blank (caret)', true, 'cm-md-paragraph'],
    ['# Title', 'heading 1', false, 'cm-md-heading cm-md-heading-1'],
    ['###### Six', 'heading 6', false, 'cm-md-heading cm-md-heading-6'],
    ['####### Seven', 'too many marks', false, 'cm-md-paragraph'],
    ['#hashtag', 'no blank after the marks', false, 'cm-md-paragraph'],
    ['> said', 'quote', false, 'cm-md-quote'],
    ['   >said', 'indented quote', false, 'cm-md-quote'],
    ['- item', 'dash item', false, 'cm-md-list'],
    ['  * item', 'indented star item', false, 'cm-md-list'],
    ['+ item', 'plus item', false, 'cm-md-list'],
    ['12. item', 'numbered item', false, 'cm-md-list'],
    ['3) item', 'parenthesis item', false, 'cm-md-list'],
    ['-item', 'dash without a blank', false, 'cm-md-paragraph'],
    ['1.5 litres', 'number without a blank', false, 'cm-md-paragraph'],
    ['Plain prose.', 'paragraph', false, 'cm-md-paragraph'],
  ]
  for (const [line, label, caret, classes] of cases) {
    it(label, () => expect(lineClasses(classifyLine(line), caret)).toBe(classes))
  }

  it('numbers paragraphs and headings of levels 1 to 3 only', () => {
    const numbered = ['text', '# a', '### c', '#### d', '> q', '- l', ''].map((l) =>
      isNumbered(classifyLine(l)),
    )
    expect(numbered).toEqual([true, true, true, false, false, false, false])
  })
})

describe('paragraph numbering', () => {
  const source = ['# Title', '', 'One.', 'Two.', '', '- item', '#### small', '> quote', 'Three.']
  const expected = [1, 0, 2, 3, 0, 0, 0, 0, 4]

  it('numbers lines in order', () => {
    const doc = Text.of(source)
    const numbering = new ParagraphNumbering()
    expect(source.map((_, i) => numbering.numberOf(doc, i + 1))).toEqual(expected)
  })

  it('computes no further than the line asked for', () => {
    const numbering = new ParagraphNumbering()
    expect(numbering.numberOf(Text.of(source), 4)).toBe(3)
    expect(numbering.cachedLines).toBe(4)
  })

  it('after an edit, agrees with a fresh count once invalidated from the changed line', () => {
    const numbering = new ParagraphNumbering()
    const before = Text.of(source)
    source.forEach((_, i) => numbering.numberOf(before, i + 1))
    // Line 2 (blank) becomes a paragraph: every number below moves.
    const after = Text.of(source.map((l, i) => (i === 1 ? 'New.' : l)))
    numbering.invalidateFrom(2)
    expect(numbering.cachedLines).toBe(1)
    const fresh = new ParagraphNumbering()
    const lines = source.map((_, i) => i + 1)
    expect(lines.map((n) => numbering.numberOf(after, n))).toEqual(
      lines.map((n) => fresh.numberOf(after, n)),
    )
    expect(numbering.numberOf(after, 9)).toBe(5)
  })

  it('keeps the cache above the changed line', () => {
    const numbering = new ParagraphNumbering()
    numbering.numberOf(Text.of(source), 9)
    numbering.invalidateFrom(6)
    expect(numbering.cachedLines).toBe(5)
    numbering.invalidateFrom(20)
    expect(numbering.cachedLines).toBe(5)
  })
})

describe('curly quotes', () => {
  const cases: [string, '"' | "'", string][] = [
    ['', '"', '“'],
    [' ', '"', '“'],
    ['\n', '"', '“'],
    ['(', '"', '“'],
    ['[', "'", '‘'],
    ['{', '"', '“'],
    ['<', '"', '“'],
    ['“', "'", '‘'],
    ["'", '"', '“'],
    ['—', '"', '“'],
    ['–', "'", '‘'],
    ['word', '"', '”'],
    ['n', "'", '’'],
    ['.', '"', '”'],
    ['!', "'", '’'],
  ]
  for (const [before, quote, expected] of cases) {
    it(`${quote} after ${JSON.stringify(before)} → ${expected}`, () => {
      expect(curlyQuote(before, quote)).toBe(expected)
    })
  }
})

describe('Backspace joining', () => {
  const cases: [string, string, number][] = [
    ['after an empty line', 'a\n\n', 2],
    ['after an empty first line', '\n', 1],
    ['after a text line', 'a\n', 0],
    ['inside a line', 'ab', 0],
    ['at the start of the text', '', 0],
  ]
  for (const [label, before, n] of cases) {
    it(label, () => expect(backspaceJoinLength(before.slice(-2))).toBe(n))
  }
})

describe('paste into the Markdown views', () => {
  const hardWrapped = [
    'It was late in the evening when the',
    'carriage came round the corner of the',
    'square and the driver, who had not',
    'slept for two days, let the horses',
    'find their own way to the inn',
  ].join('\n')

  type Case = [string, string, string | null, 'paragraphs' | 'line-breaks' | 'auto', string]
  const cases: Case[] = [
    [
      'paragraphs: every non-empty line',
      'one\n  two\n\n\nthree',
      null,
      'paragraphs',
      'one\n\ntwo\n\nthree',
    ],
    [
      'line-breaks: blocks kept, lines joined',
      'a \n b\n\nc\nd',
      null,
      'line-breaks',
      'a  \nb\n\nc  \nd',
    ],
    ['line-breaks: Windows line ends', 'a\r\nb', null, 'line-breaks', 'a  \nb'],
    [
      'auto: five hard-wrapped lines become one paragraph',
      hardWrapped,
      null,
      'auto',
      hardWrapped.replace(/\n/g, ' '),
    ],
    [
      'auto: lines ending in punctuation stay paragraphs',
      'One.\nTwo!\nThree?\nfour',
      null,
      'auto',
      'One.\n\nTwo!\n\nThree?\n\nfour',
    ],
    [
      'auto: below 60% they are rewrapped',
      'One.\nTwo\nThree\nfour.',
      null,
      'auto',
      'One. Two Three four.',
    ],
    [
      'auto: closing quotes and blanks count',
      'He said “no.”  \nShe left)\nend',
      null,
      'auto',
      'He said “no.”\n\nShe left)\n\nend',
    ],
    ['auto: a single line is kept', '  just this ', null, 'auto', '  just this '],
    [
      'auto: Markdown is kept',
      '# Title\nsome text\nmore',
      null,
      'auto',
      '# Title\nsome text\nmore',
    ],
    [
      'auto: emphasis is Markdown',
      'a *word* here\nand there',
      null,
      'auto',
      'a *word* here\nand there',
    ],
    ['auto: blank lines keep blocks with hard breaks', 'a\nb\n\nc', null, 'auto', 'a  \nb\n\nc'],
    [
      'auto: HTML preferred without blank lines',
      'x\ny',
      '<p>First  para</p>\n<p>Second<br>line</p>',
      'auto',
      'First para\n\nSecond  \nline',
    ],
    [
      'auto: HTML ignored when the text has blank lines',
      'a\n\nb',
      '<p>other</p>',
      'auto',
      'a\n\nb',
    ],
    [
      'auto: HTML without text falls back',
      'One.\nTwo.',
      '<p> </p><img src="x">',
      'auto',
      'One.\n\nTwo.',
    ],
    [
      'auto: HTML inline run is one paragraph',
      'Hello world',
      '<meta charset="utf-8"><span>Hello </span><b>world</b>',
      'auto',
      'Hello world',
    ],
    [
      'auto: HTML beats Markdown-looking text',
      '# not a heading',
      '<h1>Title</h1>',
      'auto',
      'Title',
    ],
  ]
  for (const [label, text, html, mode, expected] of cases) {
    it(label, () => expect(pasteText({ text, html }, mode)).toBe(expected))
  }

  it('reads top-level elements of clipboard HTML', () => {
    expect(
      htmlParagraphs(
        '<div>one <i>two</i></div>text<style>p{}</style><ul><li>a</li><li>b</li></ul>',
      ),
    ).toEqual(['one two', 'text', 'ab'])
  })
})

describe('hidden note comments', () => {
  it('writes the comment with the body collapsed and "-->" escaped', () => {
    expect(hiddenNoteComment('n-1', '  a \n\t b --> c ')).toBe(
      '<!-- wrendle-note:n-1 a b --&gt; c -->',
    )
  })

  const text = 'One <!-- wrendle-note:ab old --> two <!--wrendle-note:a first --> end'
  const cases: [string, string, string | null][] = [
    [
      'the note with that id',
      'a',
      'One <!-- wrendle-note:ab old --> two <!-- wrendle-note:a new --> end',
    ],
    [
      'not a note whose id only begins with it',
      'ab',
      'One <!-- wrendle-note:ab new --> two <!--wrendle-note:a first --> end',
    ],
    ['absent', 'zz', null],
  ]
  for (const [label, id, expected] of cases) {
    it(`replaces ${label}`, () => expect(replaceNoteComment(text, id, ' new ')).toBe(expected))
  }

  it('spans lines up to the next "-->"', () => {
    expect(findNoteComment('x <!-- wrendle-note:q a\nb --> y', 'q')).toEqual({ from: 2, to: 29 })
    expect(findNoteComment('x <!-- wrendle-note:q unterminated', 'q')).toBeNull()
  })
})

describe('adding a note in a Markdown view', () => {
  const occurrences: [string, string, number][] = [
    ['the first', '‹the› cat and the dog', 1],
    ['the third', 'the cat, the dog, ‹the› bird', 3],
    ['overlapping text counts once', 'aaa ‹aa›', 2],
    ['a caret', 'a‹›b', 1],
  ]
  for (const [label, input, k] of occurrences) {
    it(`numbers the occurrence: ${label}`, () => {
      const { text, sel } = parse(input)
      expect(occurrenceNumber(text, sel)).toBe(k)
    })
  }

  const quotes: [string, string][] = [
    [' **bold** and *it* ', 'bold and it'],
    ['~~gone~~ `code` [the site](https://x.org)', 'gone code the site'],
    ['2 * 3 * 4', '2 * 3 * 4'],
    ['***both***', 'both'],
  ]
  for (const [selected, quote] of quotes) {
    it(`reduces ${JSON.stringify(selected)} to its words`, () =>
      expect(plainQuote(selected)).toBe(quote))
  }
})

describe('revealing an excerpt', () => {
  const cases: [string, string, string, string | null][] = [
    ['exact', 'one two three', 'two', 'two'],
    ['white space collapsed', 'one two\n  three four', 'two three', 'two\n  three'],
    ['collapsed excerpt too', 'a  b\nc', 'a b   c', 'a  b\nc'],
    ['absent', 'one two', 'three', null],
    ['empty', 'one', '', null],
  ]
  for (const [label, text, excerpt, found] of cases) {
    it(label, () => {
      const range = findExcerpt(text, excerpt)
      expect(range && text.slice(range.from, range.to)).toBe(found)
    })
  }
})
