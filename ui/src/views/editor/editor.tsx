// The editor in the centre column: the toolbar (view switch, Undo, Redo), the writing surface of
// the chosen view over the document the core opened, the status line's word counts, and the
// dialogs and menu the surface asks for. The core owns saving; the editor sends it the author's
// changes and snapshots (./session) and answers its loads, conflicts and offers.
import './editor.css'
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from '../../i18n'
import { windowTimers, type Timers } from '../../editor/history'
import { windowFrames, type Frames, type Send } from '../../editor/snapshots'
import type {
  AskRequest,
  EditorAction,
  EditorSurface,
  SurfaceCallbacks,
  ViewMode,
} from '../../editor/surface'
import type { EditorStore } from '../../protocol/stores'
import {
  surfaceStyle,
  surfaceAttributes,
  type WritingPreferences,
} from '../preferences/writing_preferences'
import { ContextMenu, type MenuItem } from './context_menu'
import { EditorDialogs, EditorToolbar, StatusLine, TitleField, type Prompt } from './editor_parts'
import { useEditorCommands, useUnloadGuard, useVisibilityReport } from './page_events'
import { addNoteRequest, addSourceNote, editNoteRequest } from './notes'
import { EditorSession, type SessionState } from './session'
import { SessionStateStore, useSessionField } from './session_state'
import {
  contextMenu,
  kShellMenuIds,
  surfaceFactories,
  type MenuEntry,
  type MenuInput,
  type MenuModel,
  type SurfaceFactories,
} from './surfaces'
import { treeText } from './tree_text'
import { surfaceOptionsOf } from './use_editor_preferences'

/** The event the assistant listens for: an entry of the editor's menu with the selected text. */
export const kAssistantRequest = 'wrendle:assistant-request'
/** The event the application root opens the writing preferences on (the window's menu too). */
const kOpenWritingPreferences = 'wrendle:open-writing-preferences'

export interface EditorProps {
  editor: EditorStore
  preferences: WritingPreferences
  setViewMode: (view: ViewMode) => void
  send: Send
  /** The project's language for spell checking; null: the page's. */
  spellLanguage?: string | null
  factories?: SurfaceFactories
  menu?: MenuModel
  timers?: Timers
  frames?: Frames
}

/** The editor, or its placeholder while no document is open; a new instance starts afresh. */
export function Editor(props: EditorProps) {
  const { editor } = props
  if (editor.documentId === null) return <EditorPlaceholder mode={editor.mode} />
  return (
    <EditorInstance
      key={`${editor.documentId}#${editor.instance}`}
      {...props}
      documentId={editor.documentId}
    />
  )
}

export function EditorPlaceholder({ mode }: { mode: EditorStore['mode'] }) {
  const { t } = useTranslation()
  return (
    <div className="wrendle-empty-editor" data-testid="editor-placeholder">
      {mode === 'projectBrief' ? (
        <p>{t('Preparing a place for the project brief.')}</p>
      ) : (
        <>
          <p className="wrendle-empty-claim">{t('Write quietly.')}</p>
          <p>{t('Create or select a document to begin.')}</p>
        </>
      )}
    </div>
  )
}

type Menu = { x: number; y: number }

const kInitialState: Omit<SessionState, 'view'> = {
  ready: false,
  canUndo: false,
  canRedo: false,
  text: '',
  selection: '',
  journalledSeq: 0,
}

function EditorInstance(props: EditorProps & { documentId: string }) {
  const { editor, preferences, send, documentId } = props
  const host = useRef<HTMLDivElement>(null)
  const root = useRef<HTMLDivElement>(null)
  const store = useRef<SessionStateStore | null>(null)
  store.current ??= new SessionStateStore({ ...kInitialState, view: preferences.editorViewMode })
  const states = store.current
  const view = useSessionField(states, 'view')
  const canUndo = useSessionField(states, 'canUndo')
  const canRedo = useSessionField(states, 'canRedo')
  useJournalledAttribute(states, root)
  const [prompt, setPrompt] = useState<Prompt | null>(null)
  const [menu, setMenu] = useState<Menu | null>(null)
  const latest = useRef({ editor, send })
  latest.current = { editor, send }

  const ask = useCallback(
    (request: AskRequest) =>
      new Promise<string | null>((resolve) => setPrompt({ request, resolve })),
    [],
  )
  const session = useRef<EditorSession | null>(null)
  const callbacks = useNoteCallbacks(documentId, ask, latest, session, setMenu)
  useSession(session, props, host, callbacks, states.set)
  useSessionInputs(session, props)
  useUnloadGuard(session, editor.autosaveScheduled)
  useEditorCommands(session)
  useVisibilityReport(send)

  const choose = useMenuChoice(session, props, callbacks)
  const closeMenu = useCallback(() => setMenu(null), [])
  return (
    <div ref={root} className="wrendle-editor" data-testid="editor" data-view={view}>
      <TitleField editor={editor} send={send} />
      <EditorToolbar
        view={view}
        canUndo={canUndo}
        canRedo={canRedo}
        session={session}
        setViewMode={props.setViewMode}
      />
      <div
        ref={host}
        className="wrendle-editor-surface"
        style={surfaceStyle(preferences)}
        {...surfaceAttributes(preferences, view)}
      />
      <StatusLine states={states} />
      {menu && session.current?.surface ? (
        <ContextMenu
          at={menu}
          entries={withViewStates(
            (props.menu ?? contextMenu)(menuInput(session.current.surface, { canUndo, canRedo })),
            view,
          )}
          onChoose={choose}
          onClose={closeMenu}
        />
      ) : null}
      <EditorDialogs
        editor={editor}
        session={session}
        send={send}
        prompt={prompt}
        onPrompt={setPrompt}
      />
    </div>
  )
}

/**
 * `data-journalled-seq` of the editor (what the core has journalled of the author's changes,
 * read by the end-to-end tests), written as the core answers without rendering the editor.
 */
function useJournalledAttribute(states: SessionStateStore, root: React.RefObject<HTMLDivElement>) {
  useLayoutEffect(() => {
    // Written only when it changed: the store reports the text and the selection too.
    let written: string | null = null
    const write = () => {
      const seq = String(states.get().journalledSeq)
      if (seq !== written) root.current?.setAttribute('data-journalled-seq', (written = seq))
    }
    write()
    return states.subscribe(write)
  }, [states, root])
}

type SessionRef = React.MutableRefObject<EditorSession | null>
type Latest = React.MutableRefObject<{ editor: EditorStore; send: Send }>
type ShellCallbacks = Omit<SurfaceCallbacks, 'onChange' | 'onSelectionChange' | 'onUndo' | 'onRedo'>

/** The session of this instance: made with the host element, closed (and flushed) on unmount. */
function useSession(
  session: SessionRef,
  props: EditorProps & { documentId: string },
  host: React.RefObject<HTMLDivElement>,
  callbacks: ShellCallbacks,
  onState: (state: SessionState) => void,
) {
  useLayoutEffect(() => {
    const made = new EditorSession({
      documentId: props.documentId,
      instance: props.editor.instance,
      host: host.current!,
      view: props.preferences.editorViewMode,
      factories: props.factories ?? surfaceFactories,
      send: props.send,
      surfaceOptions: surfaceOptionsOf(props.preferences, props.spellLanguage ?? null),
      callbacks,
      onState,
      textOf: treeText,
      timers: props.timers ?? windowTimers,
      frames: props.frames ?? windowFrames,
    })
    session.current = made
    return () => {
      made.close()
      if (session.current === made) session.current = null
    }
    // One session per mounted instance: the component is keyed by document and instance.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])
}

/** The store's load, notes and the preferences, as they change. */
function useSessionInputs(session: SessionRef, props: EditorProps) {
  const { editor, preferences, spellLanguage = null } = props
  useEffect(() => {
    if (editor.load) session.current?.applyLoad(editor.load)
  }, [session, editor.load])
  useEffect(() => {
    session.current?.setNotes(editor.notes)
  }, [session, editor.notes])
  const { showSpaces, showBlockEndMarks, showParagraphNumbers, markupPasteMode } = preferences
  // The surface is told again only when one of its own preferences changed.
  const options = useMemo(
    () =>
      surfaceOptionsOf(
        { showSpaces, showBlockEndMarks, showParagraphNumbers, markupPasteMode },
        spellLanguage,
      ),
    [showSpaces, showBlockEndMarks, showParagraphNumbers, markupPasteMode, spellLanguage],
  )
  useEffect(() => {
    session.current?.setOptions(options)
  }, [session, options])
  useEffect(() => {
    void session.current?.switchView(preferences.editorViewMode)
  }, [session, preferences.editorViewMode])
}

/** The surface's questions and notes: prompts, then `editor.addNote` / `editor.editNote`. */
function useNoteCallbacks(
  documentId: string,
  ask: (request: AskRequest) => Promise<string | null>,
  latest: Latest,
  session: SessionRef,
  setMenu: (menu: Menu | null) => void,
): ShellCallbacks {
  const { t } = useTranslation()
  const translate = useRef(t)
  translate.current = t
  return useMemo(() => {
    const fire = (name: string, args: Record<string, unknown>) =>
      latest.current.send(name, { documentId, ...args })
    return {
      t: (source, values) => translate.current(source, values),
      ask,
      onAddNote: ({ from, to, quote }) =>
        void ask(addNoteRequest).then((answer) => {
          const body = answer?.trim() ?? ''
          if (body === '') return
          void fire('editor.addNote', { rangeFrom: from, rangeTo: to, quote, body }).catch(() => {})
        }),
      onEditNote: (noteId) => {
        const note = latest.current.editor.notes.find((n) => n.id === noteId)
        if (!note) return
        void ask(editNoteRequest(note.body)).then((answer) => {
          const body = answer?.trim() ?? ''
          if (body === '') return
          void fire('editor.editNote', { noteId, body }).catch(() => {})
          session.current?.rewriteNoteComment(noteId, body)
        })
      },
      onContextMenu: (point) => setMenu(point),
      onPasteRefused: (size) => {
        const view = session.current?.surface?.view ?? 'markup'
        void fire('editor.pasteRefused', { size, view }).catch(() => {})
      },
    }
  }, [documentId, ask, latest, session, setMenu])
}

/** What the menu model reads: the surface's states and the history's. */
function menuInput(
  surface: EditorSurface,
  state: Pick<SessionState, 'canUndo' | 'canRedo'>,
): MenuInput {
  return {
    active: surface.activeStates(),
    selectedText: surface.selectedText(),
    noteId: surface.noteAtSelection(),
    canUndo: state.canUndo,
    canRedo: state.canRedo,
  }
}

/**
 * The view entries show the view the menu was opened in (the hybrid view's too); the markup
 * view anchors no notes (its text is plain Markdown, without hidden note comments).
 */
function withViewStates(entries: MenuEntry[], view: ViewMode): MenuEntry[] {
  return entries.map((entry) => {
    if (entry.kind !== 'item') return entry
    if (entry.id === kShellMenuIds.viewFormatted) return { ...entry, active: view === 'formatted' }
    if (entry.id === kShellMenuIds.viewMarkup) return { ...entry, active: view === 'markup' }
    if (entry.action === 'addNote' && view === 'markup') return { ...entry, disabled: true }
    return entry
  })
}

/** Runs a menu entry: the surface's action, else the shell's own. */
function useMenuChoice(
  session: SessionRef,
  props: EditorProps,
  callbacks: ShellCallbacks,
): (entry: MenuItem) => void {
  return (entry) => {
    const current = session.current
    const surface = current?.surface
    if (!current || !surface) return
    if (entry.action === 'addNote' && surface.view === 'hybrid') {
      const documentId = props.editor.documentId
      return void addSourceNote(surface, {
        ask: callbacks.ask,
        fire: (name, args) => props.send(name, { documentId, ...args }),
        shown: (shown) => session.current?.surface === shown,
      })
    }
    // The formatted view's own actions include its note entries, which call back for prompts;
    // a view without "Edit note" of its own has the shell ask for the note under the caret.
    if (entry.action !== undefined && surface.run(entry.action as EditorAction)) return
    if (entry.action === 'editNote') {
      const noteId = surface.noteAtSelection()
      return noteId === null ? undefined : callbacks.onEditNote(noteId)
    }
    switch (entry.id) {
      case kShellMenuIds.undo:
        return void current.undo()
      case kShellMenuIds.redo:
        return void current.redo()
      case kShellMenuIds.viewFormatted:
        return props.setViewMode('formatted')
      case kShellMenuIds.viewMarkup:
        return props.setViewMode('markup')
      case kShellMenuIds.preferences:
        return void window.dispatchEvent(new Event(kOpenWritingPreferences))
      case kShellMenuIds.scan:
      case kShellMenuIds.scanSelection:
      case kShellMenuIds.askAboutSelection:
      case kShellMenuIds.askWrendle:
        return void window.dispatchEvent(
          new CustomEvent(kAssistantRequest, {
            detail: { action: entry.id, text: surface.selectedText() },
          }),
        )
    }
  }
}
