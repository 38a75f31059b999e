// What the editor does with the page itself: leaving it flushes the newest text and, while a
// save is pending, asks the platform to confirm; the page's visibility goes to the core, whose
// pulse runs only while the page is seen.
import { useEffect, useRef } from 'react'
import type { Send } from '../../editor/snapshots'
import type { EditorSession } from './session'

export function useUnloadGuard(
  session: React.MutableRefObject<EditorSession | null>,
  autosaveScheduled: boolean,
) {
  const scheduled = useRef(autosaveScheduled)
  scheduled.current = autosaveScheduled
  useEffect(() => {
    const beforeUnload = (event: BeforeUnloadEvent) => {
      const current = session.current
      current?.flush()
      if (!scheduled.current && !current?.dirty) return
      event.preventDefault()
      event.returnValue = ''
    }
    const pageHide = () => void session.current?.flush()
    window.addEventListener('beforeunload', beforeUnload)
    window.addEventListener('pagehide', pageHide)
    return () => {
      window.removeEventListener('beforeunload', beforeUnload)
      window.removeEventListener('pagehide', pageHide)
    }
  }, [session])
}

export function useVisibilityReport(send: Send) {
  useEffect(() => {
    const report = () =>
      void send('editor.visible', { visible: document.visibilityState === 'visible' }).catch(
        () => {},
      )
    report()
    document.addEventListener('visibilitychange', report)
    return () => document.removeEventListener('visibilitychange', report)
  }, [send])
}

/** The event the window's menu sends for Edit ▸ Undo and Redo (detail 'undo' or 'redo'). */
export const kEditorCommand = 'wrendle:editor-command'

/** The window menu's Undo and Redo go to the editor's own history, not the engine's. */
export function useEditorCommands(session: React.MutableRefObject<EditorSession | null>) {
  useEffect(() => {
    const run = (event: Event) => {
      const command = (event as CustomEvent<unknown>).detail
      if (command === 'undo') void session.current?.undo()
      else if (command === 'redo') void session.current?.redo()
    }
    window.addEventListener(kEditorCommand, run)
    return () => window.removeEventListener(kEditorCommand, run)
  }, [session])
}
