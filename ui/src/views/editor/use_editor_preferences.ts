// The writing preferences as the editor reads them, from the `device` store (the boot snapshot
// until it arrives), and the view switch, which keeps the chosen view the way the preferences
// dialog keeps a change: the whole record to `device.set_preferences`.
import { useCallback, useEffect, useMemo, useState } from 'react'
import { bootSnapshot } from '../../app/device_settings'
import { sendIntent } from '../../protocol'
import { useStore } from '../../protocol/stores'
import type { SurfaceOptions, ViewMode } from '../../editor/surface'
import { overlayPreferences, type WritingPreferences } from '../preferences/writing_preferences'

export interface EditorPreferences {
  preferences: WritingPreferences
  setViewMode: (view: ViewMode) => void
}

export function useEditorPreferences(): EditorPreferences {
  const device = useStore('device')
  const [boot] = useState(() => bootSnapshot())
  const stored = (device ?? boot)?.preferences
  const base = useMemo(() => overlayPreferences(stored).preferences, [stored])
  // The chosen view shows at once; the store's next record replaces it.
  const [chosen, setChosen] = useState<ViewMode | null>(null)
  useEffect(() => setChosen(null), [stored])
  const setViewMode = useCallback(
    (view: ViewMode) => {
      setChosen(view)
      void sendIntent('device.set_preferences', {
        preferences: { ...base, editorViewMode: view },
      }).catch(() => {})
    },
    [base],
  )
  const preferences = chosen === null ? base : { ...base, editorViewMode: chosen }
  return { preferences, setViewMode }
}

/** What the surfaces take of the preferences. */
export function surfaceOptionsOf(
  preferences: Pick<
    WritingPreferences,
    'showSpaces' | 'showBlockEndMarks' | 'showParagraphNumbers' | 'markupPasteMode'
  >,
  spellLanguage: string | null,
): SurfaceOptions {
  return {
    showSpaces: preferences.showSpaces,
    showBlockEndMarks: preferences.showBlockEndMarks,
    showParagraphNumbers: preferences.showParagraphNumbers,
    markupPasteMode: preferences.markupPasteMode,
    spellLanguage,
  }
}
