// The centre column while no editor is open: the empty editor (start a project, explore the
// sample, a new document), the Brief being prepared, the combined reading view of several
// selected documents, and the project's language above them.
import { useTranslation, useLanguage } from '../../i18n'
import type { NavigatorStore } from '../../protocol/stores'
import { EditorSlot } from '../editor/editor_slot'
import { useStatusLabels, type Send } from './navigator'

const LANGUAGE_CODES = ['auto', 'it', 'en', 'fr', 'es', 'de', 'pt'] as const
type ProjectLanguage = (typeof LANGUAGE_CODES)[number]

function useLanguageNames(): Record<ProjectLanguage, string> {
  const { t } = useTranslation()
  return {
    auto: t('Autodetect'),
    it: t('Italian'),
    en: t('English'),
    fr: t('French'),
    es: t('Spanish'),
    de: t('German'),
    pt: t('Portuguese'),
  }
}

const isProjectLanguage = (value: string | null): value is ProjectLanguage =>
  (LANGUAGE_CODES as readonly (string | null)[]).includes(value)

export interface NavigatorContentProps {
  nav: NavigatorStore
  send: Send
  onStartProject: () => void
}

export function NavigatorContent({ nav, send, onStartProject }: NavigatorContentProps) {
  const { t } = useTranslation()
  const fire = (name: string, args: Record<string, unknown>) =>
    void send(name, args).catch(() => {})
  const { selection } = nav
  const project = nav.projects.find((p) => p.id === selection.projectId) ?? null

  if (!project) {
    return (
      <div className="wrendle-content-empty wrendle-empty-editor" data-testid="workspace-content">
        <button type="button" className="wrendle-primary" onClick={onStartProject}>
          {t('Start a project')}
        </button>
        {nav.projects.length === 0 ? (
          <button type="button" onClick={() => fire('navigator.createSample', {})}>
            {t('Explore a sample project')}
          </button>
        ) : null}
      </div>
    )
  }

  const preparingBrief =
    selection.mode === 'project' &&
    selection.projectTab === 'brief' &&
    nav.tree?.brief === 'missing'
  let body
  let editing = false
  if (nav.reading && selection.mode === 'document') {
    body = <ReadingView reading={nav.reading} />
  } else if (preparingBrief) {
    body = (
      <div className="wrendle-empty-editor">
        <p>{t('Preparing a place for the project brief.')}</p>
      </div>
    )
  } else if (selection.mode === 'document' && selection.documentId === null) {
    body = (
      <div className="wrendle-empty-editor">
        <p className="wrendle-empty-claim">{t('Write quietly.')}</p>
        <p>{t('Create or select a document to begin.')}</p>
        <button
          type="button"
          className="wrendle-primary"
          onClick={() => fire('navigator.createDocument', { folderId: selection.folderId })}
        >
          {t('New document')}
        </button>
        <button type="button" onClick={onStartProject}>
          {t('Start a project')}
        </button>
      </div>
    )
  } else if (selection.mode === 'document' || selection.projectTab === 'brief') {
    body = <EditorSlot project={project} send={send} />
    editing = true
  } else {
    body = null // the card views of the project tabs go here
  }
  return (
    <div
      className={editing ? 'wrendle-content wrendle-content-editing' : 'wrendle-content'}
      data-testid="workspace-content"
    >
      <div className="wrendle-content-head">
        <LanguageControl project={project} send={send} />
      </div>
      {body}
    </div>
  )
}

/** The project's language; `auto` reads "Detected (English)" once a language was detected. */
function LanguageControl({
  project,
  send,
}: {
  project: NavigatorStore['projects'][number]
  send: Send
}) {
  const { t } = useTranslation()
  const names = useLanguageNames()
  const detected = project.detectedLanguage
  const autoLabel =
    isProjectLanguage(detected) && detected !== 'auto'
      ? t('Detected ({0})', { 0: names[detected] })
      : names.auto
  return (
    <label className="wrendle-language-control">
      <span>{t('Project language')}</span>
      <select
        value={isProjectLanguage(project.language) ? project.language : 'auto'}
        onChange={(event) =>
          void send('navigator.setLanguage', {
            projectId: project.id,
            language: event.target.value,
          }).catch(() => {})
        }
      >
        {LANGUAGE_CODES.map((code) => (
          <option key={code} value={code}>
            {code === 'auto' ? autoLabel : names[code]}
          </option>
        ))}
      </select>
    </label>
  )
}

/** Several selected documents read as one, read-only, with their counts at the bottom. */
export function ReadingView({ reading }: { reading: NonNullable<NavigatorStore['reading']> }) {
  const { t } = useTranslation()
  const language = useLanguage()
  const statusLabels = useStatusLabels()
  const number = new Intl.NumberFormat(language)
  return (
    <article className="wrendle-reading" data-testid="reading-view">
      <header>
        <h1>{t('{0} selected documents', { 0: number.format(reading.documents.length) })}</h1>
        <p>{t('Combined reading view')}</p>
      </header>
      {reading.documents.map((document) => (
        <article key={document.id} className="wrendle-reading-document">
          <p className={`wrendle-reading-status wrendle-status-${document.status}`}>
            {statusLabels[document.status]}
          </p>
          <h2>{document.title}</h2>
          {document.text.trim() === '' ? (
            <p className="wrendle-reading-empty">{t('Empty document.')}</p>
          ) : (
            <div className="wrendle-reading-text">{document.text}</div>
          )}
        </article>
      ))}
      <footer className="wrendle-reading-counts">
        {t('{words} words · {chars} chars', {
          words: number.format(reading.words),
          chars: number.format(reading.chars),
        })}
      </footer>
    </article>
  )
}
