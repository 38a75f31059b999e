// The editor as the centre column mounts it: the `editor` store, the writing preferences of
// the device, and the project's language for spell checking.
import type { Send } from '../../editor/snapshots'
import { useStore, type NavigatorStore } from '../../protocol/stores'
import { Editor, EditorPlaceholder } from './editor'
import { useEditorPreferences } from './use_editor_preferences'

type Project = NavigatorStore['projects'][number]

/** The language to check spelling in: the project's, else the detected one. */
export function spellLanguageOf(project: Project): string | null {
  if (project.language !== 'auto') return project.language
  return project.detectedLanguage
}

export function EditorSlot({ project, send }: { project: Project; send: Send }) {
  const editor = useStore('editor')
  const { preferences, setViewMode } = useEditorPreferences()
  if (!editor) return <EditorPlaceholder mode="document" />
  return (
    <Editor
      editor={editor}
      preferences={preferences}
      setViewMode={setViewMode}
      send={send}
      spellLanguage={spellLanguageOf(project)}
    />
  )
}
