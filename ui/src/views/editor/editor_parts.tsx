// The editor's chrome around the surface: the toolbar, the status line, and its dialogs.
import { useEffect, useMemo, useRef, useState } from 'react'
import { useLanguage, useTranslation } from '../../i18n'
import { TextCounter, type TextCounts } from '../../editor/counting'
import type { Send } from '../../editor/snapshots'
import type { AskRequest, ViewMode } from '../../editor/surface'
import type { EditorStore } from '../../protocol/stores'
import { ConflictDialog, PromptDialog, RecoveredDialog } from './editor_dialogs'
import type { EditorSession, SessionState } from './session'
import { useSessionField, type SessionStateStore } from './session_state'

type SessionRef = React.MutableRefObject<EditorSession | null>

const kViews: ViewMode[] = ['formatted', 'hybrid', 'markup']

export interface EditorToolbarProps extends Pick<SessionState, 'view' | 'canUndo' | 'canRedo'> {
  session: SessionRef
  setViewMode: (view: ViewMode) => void
}

/**
 * The document's title, renamed when the author presses Enter or leaves the field (Escape puts
 * the stored title back); the project view's Brief shows its heading instead.
 */
export function TitleField({ editor, send }: { editor: EditorStore; send: Send }) {
  const { t } = useTranslation()
  const [draft, setDraft] = useState<string | null>(null)
  if (editor.mode === 'projectBrief') {
    return <h1 className="wrendle-editor-title">{t('Project Brief')}</h1>
  }
  const commit = () => {
    if (draft === null) return
    setDraft(null)
    const title = draft.trim()
    if (title !== editor.title && editor.documentId !== null) {
      void send('navigator.rename', { id: editor.documentId, title }).catch(() => {})
    }
  }
  return (
    <input
      className="wrendle-editor-title"
      aria-label={t('Document title')}
      placeholder={t('Untitled')}
      value={draft ?? editor.title}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault()
          event.currentTarget.blur()
        } else if (event.key === 'Escape') {
          setDraft(null)
        }
      }}
    />
  )
}

/** The view switch and Undo/Redo with their enabled state. */
export function EditorToolbar({
  view: current,
  canUndo,
  canRedo,
  session,
  setViewMode,
}: EditorToolbarProps) {
  const { t } = useTranslation()
  const names: Record<ViewMode, string> = {
    formatted: t('Formatted view'),
    hybrid: t('Hybrid view'),
    markup: t('Markup view'),
  }
  return (
    <div className="wrendle-editor-toolbar" role="toolbar" aria-label={t('Editor')}>
      <div className="wrendle-editor-views" role="group" aria-label={t('View')}>
        {kViews.map((view) => (
          <button
            key={view}
            type="button"
            aria-pressed={current === view}
            data-view={view}
            onClick={() => setViewMode(view)}
          >
            {names[view]}
          </button>
        ))}
      </div>
      <button type="button" disabled={!canUndo} onClick={() => void session.current?.undo()}>
        {t('Undo')}
      </button>
      <button type="button" disabled={!canRedo} onClick={() => void session.current?.redo()}>
        {t('Redo')}
      </button>
    </div>
  )
}

/** How long one slice of counting may hold the page before it yields. */
const kCountSliceMs = 30
const kNothingCounted: TextCounts = { words: 0, characters: 0 }

/**
 * The counts of `text`, after the paint that shows it (a view switch counts a whole new text): a
 * text of a few changed lines at once, a whole new one (a large paste) a slice at a time in
 * tasks of its own, showing the last counts meanwhile.
 */
function useCounts(text: string): TextCounts {
  const counter = useRef<TextCounter | null>(null)
  counter.current ??= new TextCounter()
  const [counts, setCounts] = useState(kNothingCounted)
  useEffect(() => {
    const job = counter.current!.start(text)
    let timer: number | undefined
    const run = () => {
      const done = job.step(performance.now() + kCountSliceMs)
      if (!done) {
        timer = window.setTimeout(run, 0)
        return
      }
      setCounts((shown) =>
        shown.words === done.words && shown.characters === done.characters ? shown : done,
      )
    }
    run()
    return () => window.clearTimeout(timer)
  }, [text])
  return counts
}

/** The document's words and characters, and the selection's words while there is one. */
export function StatusLine({ states }: { states: SessionStateStore }) {
  const { t } = useTranslation()
  const language = useLanguage()
  // The document's text is recounted after every snapshot; only its changed lines are segmented.
  const counts = useCounts(useSessionField(states, 'text'))
  const selected = useCounts(useSessionField(states, 'selection')).words
  const number = useMemo(() => new Intl.NumberFormat(language), [language])
  return (
    <footer className="wrendle-editor-status" data-testid="editor-status">
      <span>
        {t('{words} words · {chars} chars', {
          words: number.format(counts.words),
          chars: number.format(counts.characters),
        })}
      </span>
      {selected > 0 ? (
        <span className="wrendle-editor-selection">
          {t('{count, plural, one {# word selected} other {# words selected}}', {
            count: selected,
          })}
        </span>
      ) : null}
    </footer>
  )
}

export type Prompt = { request: AskRequest; resolve: (answer: string | null) => void }

export interface EditorDialogsProps {
  editor: EditorStore
  session: SessionRef
  send: Send
  prompt: Prompt | null
  onPrompt: (prompt: Prompt | null) => void
}

/** The prompt, the conflict dialog and the recovered text's offer, each answered once. */
export function EditorDialogs({ editor, session, send, prompt, onPrompt }: EditorDialogsProps) {
  const [answered, setAnswered] = useState({ conflict: 0, recovered: 0 })
  const { documentId, conflict, recovered } = editor
  const answer = (
    kind: 'conflict' | 'recovered',
    serial: number,
    intent: string,
    choice: string,
  ) => {
    setAnswered((done) => ({ ...done, [kind]: serial }))
    // The newest text reaches the device's journal first: the core acts on it.
    void Promise.resolve(session.current?.flush())
      .then(() => send(intent, { documentId, choice }))
      .catch(() => {})
  }
  if (prompt) {
    return (
      <PromptDialog
        request={prompt.request}
        onAnswer={(value) => {
          onPrompt(null)
          prompt.resolve(value)
        }}
      />
    )
  }
  if (conflict && conflict.serial !== answered.conflict) {
    return (
      <ConflictDialog
        writtenBy={conflict.writtenBy}
        onAnswer={(choice) => answer('conflict', conflict.serial, 'editor.conflictAnswer', choice)}
      />
    )
  }
  if (recovered && recovered.serial !== answered.recovered) {
    return (
      <RecoveredDialog
        recovered={recovered}
        onAnswer={(choice) => answer('recovered', recovered.serial, 'editor.recover', choice)}
      />
    )
  }
  return null
}
