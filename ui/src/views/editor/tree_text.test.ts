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
})
