import { describe, expect, it } from 'vitest'
import { treeText } from './tree_text'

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

  it('reads a block again only when it is a new object', () => {
    const block = { type: 'paragraph', content: [{ type: 'text', text: 'one' }] }
    const tree = { type: 'doc' as const, content: [block] }
    expect(treeText(tree)).toBe('one')
    // A new object is read anew; an unchanged one is taken as read before.
    const changed = { type: 'paragraph', content: [{ type: 'text', text: 'one!' }] }
    expect(treeText({ type: 'doc', content: [block, changed] })).toBe('one\n\none!')
    expect(treeText({ type: 'doc', content: [{ type: 'paragraph' }, changed] })).toBe('one!')
  })
})
