// The document schema of the rich-text editor: the same node types, attributes (with their
// defaults and order), marks and HTML form as the native content library, so a tree travels
// between the two byte for byte.
import { Schema, type DOMOutputSpec, type Node as PMNode } from 'prosemirror-model'

const alignments = ['left', 'center', 'right', 'justify']

function readAlign(dom: HTMLElement): string | null {
  const value = dom.style.textAlign
  return alignments.includes(value) ? value : null
}

function alignAttrs(node: PMNode): Record<string, string | null> {
  const align = node.attrs.textAlign as string | null
  return { style: align ? `text-align: ${align};` : null }
}

export const schema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: {
      group: 'block',
      content: 'inline*',
      attrs: { textAlign: { default: null } },
      parseDOM: [{ tag: 'p', getAttrs: (dom) => ({ textAlign: readAlign(dom as HTMLElement) }) }],
      toDOM: (node): DOMOutputSpec => ['p', alignAttrs(node), 0],
    },
    heading: {
      group: 'block',
      content: 'inline*',
      defining: true,
      attrs: { level: { default: 1 }, textAlign: { default: null } },
      parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({
        tag: `h${level}`,
        getAttrs: (dom: HTMLElement) => ({ level, textAlign: readAlign(dom) }),
      })),
      toDOM: (node): DOMOutputSpec => [`h${node.attrs.level}`, alignAttrs(node), 0],
    },
    blockquote: {
      group: 'block',
      content: 'block+',
      defining: true,
      parseDOM: [{ tag: 'blockquote' }],
      toDOM: (): DOMOutputSpec => ['blockquote', 0],
    },
    bulletList: {
      group: 'block',
      content: 'listItem+',
      parseDOM: [{ tag: 'ul' }],
      toDOM: (): DOMOutputSpec => ['ul', 0],
    },
    orderedList: {
      group: 'block',
      content: 'listItem+',
      attrs: { start: { default: 1 } },
      parseDOM: [
        {
          tag: 'ol',
          getAttrs: (dom) => {
            const start = parseInt((dom as HTMLElement).getAttribute('start') ?? '', 10)
            return { start: Number.isNaN(start) ? 1 : start }
          },
        },
      ],
      toDOM: (node): DOMOutputSpec =>
        node.attrs.start === 1 ? ['ol', 0] : ['ol', { start: node.attrs.start }, 0],
    },
    listItem: {
      content: 'block+',
      defining: true,
      parseDOM: [{ tag: 'li' }],
      toDOM: (): DOMOutputSpec => ['li', 0],
    },
    codeBlock: {
      group: 'block',
      content: 'text*',
      marks: '',
      code: true,
      defining: true,
      attrs: { language: { default: null } },
      parseDOM: [
        {
          tag: 'pre',
          preserveWhitespace: 'full',
          getAttrs: (dom) => {
            const code = (dom as HTMLElement).querySelector('code')
            const cls = Array.from(code?.classList ?? []).find((c) => c.startsWith('language-'))
            return { language: cls ? cls.slice('language-'.length) : null }
          },
        },
      ],
      toDOM: (node): DOMOutputSpec => [
        'pre',
        ['code', { class: node.attrs.language ? `language-${node.attrs.language}` : null }, 0],
      ],
    },
    horizontalRule: {
      group: 'block',
      parseDOM: [{ tag: 'hr' }],
      toDOM: (): DOMOutputSpec => ['hr'],
    },
    pageBreak: {
      group: 'block',
      atom: true,
      selectable: true,
      draggable: true,
      attrs: { kind: { default: 'page' } },
      parseDOM: [
        {
          tag: 'div[data-wrendle-page-break]',
          priority: 60,
          getAttrs: (dom) => ({
            kind:
              (dom as HTMLElement).getAttribute('data-wrendle-break-kind') === 'section'
                ? 'section'
                : 'page',
          }),
        },
      ],
      toDOM: (node): DOMOutputSpec => {
        const section = node.attrs.kind === 'section'
        return [
          'div',
          {
            'data-wrendle-page-break': 'true',
            'data-wrendle-break-kind': section ? 'section' : 'page',
            'data-label': section ? 'Section break' : 'Page break',
            class: 'wrendle-page-break',
            contenteditable: 'false',
          },
        ]
      },
    },
    text: { group: 'inline' },
    hardBreak: {
      inline: true,
      group: 'inline',
      selectable: false,
      leafText: () => '\n',
      parseDOM: [{ tag: 'br' }],
      toDOM: (): DOMOutputSpec => ['br'],
    },
    footnoteReference: {
      inline: true,
      group: 'inline',
      atom: true,
      selectable: true,
      attrs: { id: { default: '' }, body: { default: '' }, label: { default: '' } },
      parseDOM: [
        {
          tag: 'sup[data-wrendle-footnote]',
          priority: 60,
          getAttrs: (dom) => {
            const el = dom as HTMLElement
            return {
              id: el.getAttribute('data-footnote-id') ?? '',
              body: el.getAttribute('data-footnote-body') ?? '',
              label: el.getAttribute('data-footnote-label') ?? '',
            }
          },
        },
      ],
      toDOM: (node): DOMOutputSpec => [
        'sup',
        {
          'data-wrendle-footnote': 'true',
          'data-footnote-id': node.attrs.id,
          'data-footnote-body': node.attrs.body,
          'data-footnote-label': node.attrs.label,
          class: 'wrendle-footnote-reference',
          title: node.attrs.body || 'Footnote',
        },
        node.attrs.label,
      ],
    },
  },
  marks: {
    bold: {
      parseDOM: [{ tag: 'strong' }, { tag: 'b' }],
      toDOM: (): DOMOutputSpec => ['strong', 0],
    },
    italic: {
      parseDOM: [{ tag: 'em' }, { tag: 'i' }],
      toDOM: (): DOMOutputSpec => ['em', 0],
    },
    strike: {
      parseDOM: [{ tag: 's' }, { tag: 'del' }, { tag: 'strike' }],
      toDOM: (): DOMOutputSpec => ['s', 0],
    },
    code: {
      parseDOM: [{ tag: 'code' }],
      toDOM: (): DOMOutputSpec => ['code', 0],
    },
    underline: {
      parseDOM: [{ tag: 'u' }],
      toDOM: (): DOMOutputSpec => ['u', 0],
    },
    highlight: {
      parseDOM: [{ tag: 'mark' }],
      toDOM: (): DOMOutputSpec => ['mark', 0],
    },
    subscript: {
      parseDOM: [{ tag: 'sub' }],
      toDOM: (): DOMOutputSpec => ['sub', 0],
    },
    superscript: {
      parseDOM: [{ tag: 'sup' }],
      toDOM: (): DOMOutputSpec => ['sup', 0],
    },
    link: {
      inclusive: false,
      attrs: { href: { default: '' } },
      parseDOM: [
        {
          tag: 'a[href]',
          getAttrs: (dom) => ({ href: (dom as HTMLElement).getAttribute('href') ?? '' }),
        },
      ],
      toDOM: (mark): DOMOutputSpec => ['a', { href: mark.attrs.href }, 0],
    },
  },
})
