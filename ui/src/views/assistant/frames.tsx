// The framed elements of an answer: code blocks, tables and images, each with its controls.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from '../../i18n'
import { useEscape } from '../frame/use_escape'
import {
  codeFileName,
  downloadFile,
  imageFileName,
  tableAs,
  type TableBlock,
  type TableFormat,
} from './blocks'

/** How long a copy button says "Copied". */
export const kCopiedMs = 2000

/** Copies text to the clipboard; `copied` is true for kCopiedMs after a copy succeeded. */
export function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current)
    },
    [],
  )
  const copy = useCallback((text: string) => {
    navigator.clipboard
      ?.writeText(text)
      .then(() => {
        setCopied(true)
        if (timer.current !== null) clearTimeout(timer.current)
        timer.current = setTimeout(() => setCopied(false), kCopiedMs)
      })
      .catch(() => {})
  }, [])
  return [copied, copy]
}

interface CodeFrameProps {
  language: string
  text: string
  startLine: number
  lineNumbers: boolean
}

/** A fenced block as plain monospaced text, numbered unless the fence said `noLineNumbers`. */
export function CodeFrame({ language, text, startLine, lineNumbers }: CodeFrameProps) {
  const { t } = useTranslation()
  const [copied, copy] = useCopied()
  const lines = text.split('\n')
  return (
    <figure className="wrendle-ai-code">
      <header>
        <span className="wrendle-ai-code-language">{language}</span>
        <button type="button" onClick={() => copy(text)}>
          {copied ? t('Copied') : t('Copy Code')}
        </button>
        <button type="button" onClick={() => downloadFile(codeFileName(language), text)}>
          {t('Download file')}
        </button>
      </header>
      <pre className={lineNumbers ? 'wrendle-ai-numbered' : undefined}>
        <code>
          {lines.map((line, i) => (
            <span className="wrendle-ai-code-line" key={i}>
              {lineNumbers && (
                <span className="wrendle-ai-line-number" aria-hidden="true">
                  {startLine + i}
                </span>
              )}
              {line}
              {i + 1 < lines.length ? '\n' : null}
            </span>
          ))}
        </code>
      </pre>
    </figure>
  )
}

interface MenuButtonProps {
  label: string
  choices: { format: TableFormat; label: string }[]
  onChoose: (format: TableFormat) => void
}

/** A button that opens a short list of formats; choosing one, Escape or a second press closes. */
function MenuButton({ label, choices, onChoose }: MenuButtonProps) {
  const [open, setOpen] = useState(false)
  useEscape(() => setOpen(false), open)
  return (
    <span className="wrendle-ai-menu">
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {label}
      </button>
      {open && (
        <span role="menu">
          {choices.map((choice) => (
            <button
              type="button"
              role="menuitem"
              key={choice.format}
              onClick={() => {
                setOpen(false)
                onChoose(choice.format)
              }}
            >
              {choice.label}
            </button>
          ))}
        </span>
      )}
    </span>
  )
}

// Format names read the same in every language.
const kMarkdown = { format: 'markdown', label: 'Markdown' } as const
const kCsv = { format: 'csv', label: 'CSV' } as const
const kTsv = { format: 'tsv', label: 'TSV' } as const

const kTableFiles: Record<TableFormat, [string, string]> = {
  csv: ['table.csv', 'text/csv'],
  markdown: ['table.md', 'text/markdown'],
  tsv: ['table.tsv', 'text/tab-separated-values'],
}

/** A table in a frame with copy, download and a fullscreen view (Escape leaves it). */
export function TableFrame({ table, children }: { table: TableBlock; children: ReactNode }) {
  const { t } = useTranslation()
  const [copied, copy] = useCopied()
  const [fullscreen, setFullscreen] = useState(false)
  useEscape(() => setFullscreen(false), fullscreen)
  return (
    <figure className={`wrendle-ai-table${fullscreen ? ' wrendle-ai-fullscreen' : ''}`}>
      <header>
        <MenuButton
          label={copied ? t('Copied') : t('Copy table')}
          choices={[kMarkdown, kCsv, kTsv]}
          onChoose={(format) => copy(tableAs(table, format))}
        />
        <MenuButton
          label={t('Download table')}
          choices={[kCsv, kMarkdown]}
          onChoose={(format) =>
            downloadFile(kTableFiles[format][0], tableAs(table, format), kTableFiles[format][1])
          }
        />
        <button type="button" onClick={() => setFullscreen(!fullscreen)}>
          {fullscreen ? t('Exit fullscreen') : t('View fullscreen')}
        </button>
      </header>
      <div className="wrendle-ai-table-scroll">{children}</div>
    </figure>
  )
}

/** Fetches the image to save it; when the address refuses (another site), opens it instead. */
async function saveImage(src: string, openUrl: (url: string) => void) {
  try {
    const answer = await fetch(src)
    if (!answer.ok) throw new Error(`${answer.status}`)
    downloadFile(imageFileName(src), await answer.blob())
  } catch {
    if (/^https?:/i.test(src)) openUrl(src)
  }
}

/** An image of any address; "Image not available" when it fails to load. */
export function ImageView({
  src,
  alt,
  openUrl,
}: {
  src: string
  alt: string
  openUrl: (url: string) => void
}) {
  const { t } = useTranslation()
  const [failed, setFailed] = useState(false)
  useEffect(() => setFailed(false), [src])
  return (
    <span className="wrendle-ai-image">
      {failed ? (
        <span className="wrendle-ai-image-missing" role="img" aria-label={alt}>
          {t('Image not available')}
        </span>
      ) : (
        <img src={src} alt={alt} referrerPolicy="no-referrer" onError={() => setFailed(true)} />
      )}
      <button type="button" onClick={() => void saveImage(src, openUrl)}>
        {t('Download image')}
      </button>
    </span>
  )
}
