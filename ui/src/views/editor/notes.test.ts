import { describe, expect, it } from 'vitest'
import { noteComment, replaceNoteComment } from './notes'
import { treeText } from './tree_text'

describe('hidden note comments', () => {
  it.each([
    ['plain', 'n1', 'Check this', '<!-- wrendle-note:n1 Check this -->'],
    ['white space runs', 'n1', '  two\n\n lines\t', '<!-- wrendle-note:n1 two lines -->'],
    ['an arrow that would end it', 'n-2', 'a --> b', '<!-- wrendle-note:n-2 a --&gt; b -->'],
  ])('%s', (_label, id, body, comment) => expect(noteComment(id, body)).toBe(comment))

  it.each([
    [
      'rewrites the note named, not one whose id begins the same',
      'A <!-- wrendle-note:n10 ten --> B <!--wrendle-note:n1 old\ntext --> C',
      'n1',
      'A <!-- wrendle-note:n10 ten --> B <!-- wrendle-note:n1 new --> C',
    ],
    ['answers null without the note', 'no notes here', 'n1', null],
  ])('%s', (_label, source, id, result) => {
    expect(replaceNoteComment(source, id, 'new')).toBe(result)
  })
})

describe('the text of a tree', () => {
  it('joins blocks with blank lines and keeps hard breaks', () => {
    const tree = {
      type: 'doc' as const,
      content: [
        { type: 'heading', content: [{ type: 'text', text: 'Title' }] },
        { type: 'paragraph' },
        {
          type: 'blockquote',
          content: [
            {
              type: 'paragraph',
              content: [
                { type: 'text', text: 'one' },
                { type: 'hardBreak' },
                { type: 'text', text: 'two' },
                { type: 'footnoteReference', attrs: { id: 'f' } },
              ],
            },
          ],
        },
      ],
    }
    expect(treeText(tree)).toBe('Title\n\none\ntwo')
  })
})
