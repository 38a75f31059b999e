// One text part of an answer, drawn from the blocks the client core built. A top-level block is
// drawn again only when its key changes, so a long answer streams without redrawing its start.
import './assistant.css'
import '../preferences/preferences.css'
import { memo, useCallback, useMemo, useState, type KeyboardEvent, type ReactNode } from 'react'
import { openInBrowser, type OpenUrl } from '../frame/desktop_behaviour'
import type { Block, Inline, TopBlock } from './blocks'
import { CodeFrame, ImageView, TableFrame } from './frames'
import { LinkDialog } from './link_dialog'

type OnLink = (href: string) => void

interface Drawing {
  onLink: OnLink
  openUrl: OnLink
}

function LinkView({
  href,
  inert,
  children,
  onLink,
}: {
  href: string
  inert: boolean
  children: ReactNode
  onLink: OnLink
}) {
  // No href attribute: the page's link handling would open an <a href> in the browser at once.
  const activate = () => {
    if (!inert) onLink(href)
  }
  return (
    <a
      className={`wrendle-ai-link${inert ? ' wrendle-ai-inert' : ''}`}
      role="link"
      tabIndex={inert ? -1 : 0}
      aria-disabled={inert || undefined}
      title={inert ? undefined : href}
      onClick={(event) => {
        event.preventDefault()
        activate()
      }}
      onKeyDown={(event: KeyboardEvent) => {
        if (event.key === 'Enter') activate()
      }}
    >
      {children}
    </a>
  )
}

function inlines(list: Inline[], drawing: Drawing): ReactNode[] {
  return list.map((n, i) => {
    switch (n.type) {
      case 'text':
        return n.text
      case 'strong':
        return <strong key={i}>{inlines(n.content, drawing)}</strong>
      case 'em':
        return <em key={i}>{inlines(n.content, drawing)}</em>
      case 'strike':
        return <del key={i}>{inlines(n.content, drawing)}</del>
      case 'code':
        return <code key={i}>{n.text}</code>
      case 'break':
        return <br key={i} />
      case 'link':
        return (
          <LinkView key={i} href={n.href} inert={n.inert} onLink={drawing.onLink}>
            {inlines(n.content, drawing)}
          </LinkView>
        )
      case 'image':
        return <ImageView key={i} src={n.src} alt={n.alt} openUrl={drawing.openUrl} />
      default:
        return null
    }
  })
}

const kHeadings = ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'] as const

function block(b: Block, key: number | string, drawing: Drawing): ReactNode {
  switch (b.type) {
    case 'paragraph':
      return <p key={key}>{inlines(b.content, drawing)}</p>
    case 'heading': {
      const Heading = kHeadings[Math.min(Math.max(b.level, 1), 6) - 1]
      return <Heading key={key}>{inlines(b.content, drawing)}</Heading>
    }
    case 'thematicBreak':
      return <hr key={key} />
    case 'quote':
      return <blockquote key={key}>{b.content.map((c, i) => block(c, i, drawing))}</blockquote>
    case 'list': {
      const items = b.items.map((item, i) => (
        <li key={i} className={item.checked === undefined ? undefined : 'wrendle-ai-task'}>
          {item.checked !== undefined && (
            <input type="checkbox" checked={item.checked} readOnly disabled />
          )}
          {item.content.map((c, j) => block(c, j, drawing))}
        </li>
      ))
      const className = b.tight ? 'wrendle-ai-tight' : undefined
      return b.ordered ? (
        <ol key={key} start={b.start} className={className}>
          {items}
        </ol>
      ) : (
        <ul key={key} className={className}>
          {items}
        </ul>
      )
    }
    case 'code':
      return (
        <CodeFrame
          key={key}
          language={b.language}
          text={b.text}
          startLine={b.startLine}
          lineNumbers={b.lineNumbers}
        />
      )
    case 'table': {
      const style = (col: number) => (b.align[col] ? { textAlign: b.align[col] } : undefined)
      return (
        <TableFrame key={key} table={b}>
          <table>
            <thead>
              <tr>
                {b.head.map((cell, col) => (
                  <th key={col} style={style(col)}>
                    {inlines(cell, drawing)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {b.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, col) => (
                    <td key={col} style={style(col)}>
                      {inlines(cell, drawing)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </TableFrame>
      )
    }
    default:
      return null
  }
}

const BlockView = memo(
  function BlockView({ top, drawing }: { top: TopBlock; drawing: Drawing }) {
    return block(top, top.key, drawing)
  },
  (before, after) => before.top.key === after.top.key && before.drawing === after.drawing,
)

export interface AssistantTextProps {
  blocks: TopBlock[]
  /** Where "Open link" sends the address; the system browser unless a test says otherwise. */
  openUrl?: OpenUrl
}

/** The blocks of one text part in a `wrendle-ai-response` container, with the link dialog. */
export function AssistantText({ blocks, openUrl = openInBrowser }: AssistantTextProps) {
  const [pending, setPending] = useState<string | null>(null)
  const open = useCallback(
    (href: string) => {
      openUrl(href).catch(() => {})
    },
    [openUrl],
  )
  const drawing = useMemo<Drawing>(() => ({ onLink: setPending, openUrl: open }), [open])
  return (
    <div className="wrendle-ai-response">
      {/* Position keys: a growing last block keeps its element (and its frame's state). */}
      {blocks.map((top, i) => (
        <BlockView key={i} top={top} drawing={drawing} />
      ))}
      {pending !== null && (
        <LinkDialog href={pending} onOpen={open} onClose={() => setPending(null)} />
      )}
    </div>
  )
}
