// The navigator's parts of the frame, drawn from the stores the core publishes: the navigator
// column, the centre's content, the header's status items, and the new-project dialog that both
// the navigator and the empty editor open. Ctrl+N (Cmd+N) anywhere makes a new document.
import { useCallback, useEffect, useState, type ReactNode } from 'react'
import { sendIntent } from '../../protocol'
import { useStore } from '../../protocol/stores'
import { NavigatorContent } from './content'
import { NewProjectDialog } from './dialogs'
import { HeaderStatus } from './header_status'
import { Navigator, type Send } from './navigator'
import { isNewDocumentKey } from './rules'

/** The event that opens the Trash (the Trash dialog listens for it). */
export const kOpenTrash = 'wrendle:open-trash'

/**
 * Ctrl+N or Cmd+N, without Alt and Shift: a new document in the current folder, unless a dialog
 * is open.
 */
export function useNewDocumentShortcut(send: Send, enabled: boolean) {
  useEffect(() => {
    if (!enabled) return
    const onKey = (event: KeyboardEvent) => {
      if (!isNewDocumentKey(event) || event.defaultPrevented) return
      // A dialog keeps the keyboard to itself.
      if (document.querySelector('[aria-modal="true"]')) return
      event.preventDefault()
      void send('navigator.createDocument', {}).catch(() => {})
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [send, enabled])
}

export interface NavigatorPanes {
  navigator: ReactNode
  content: ReactNode
  headerItems: ReactNode
  dialog: ReactNode
}

/** `foot`: the navigator's foot after the Trash button (account, language menu). */
export function useNavigatorPanes(foot: ReactNode, send: Send = sendIntent): NavigatorPanes {
  const nav = useStore('navigator')
  const offline = useStore('offline')
  const saveStatus = useStore('saveStatus')
  const [newProject, setNewProject] = useState(false)
  const startProject = useCallback(() => setNewProject(true), [])
  const openTrash = useCallback(() => window.dispatchEvent(new Event(kOpenTrash)), [])
  useNewDocumentShortcut(send, nav !== undefined && nav.selection.projectId !== null)

  return {
    navigator: nav ? (
      <Navigator
        nav={nav}
        send={send}
        onStartProject={startProject}
        onOpenTrash={openTrash}
        foot={foot}
      />
    ) : (
      <div className="wrendle-navigator wrendle-window-corner" data-testid="navigator">
        <div className="wrendle-navigator-body" />
        <footer className="wrendle-navigator-foot">{foot}</footer>
      </div>
    ),
    content: nav ? (
      <NavigatorContent nav={nav} send={send} onStartProject={startProject} />
    ) : (
      <div className="wrendle-content-empty" data-testid="workspace-content" />
    ),
    headerItems: <HeaderStatus saveStatus={saveStatus} offline={offline} />,
    dialog: newProject ? (
      <NewProjectDialog
        onCreate={(fields) => send('navigator.createProject', { ...fields })}
        onClose={() => setNewProject(false)}
      />
    ) : null,
  }
}
