import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { AppRoot, loadWorkspace } from './app/app_root'
import { installTestHook } from './app/test_hook'
import { isInsideShell, serviceOrigin, startShellIntegration } from './bridge'
import { startProtocol } from './protocol'
import {
  installContextMenuRule,
  installLinkHandling,
  startBootDiagnostics,
} from './views/frame/desktop_behaviour'
import './views/frame/frame.css'

// When the page's script starts running, for the cold-start benchmark (tools/bench/bench_frame.py).
performance.mark('wrendle-first-script')

const insideShell = isInsideShell()
startBootDiagnostics(window, 'production', insideShell, () => ({
  loaded: false,
  userId: null,
  sessionId: null,
}))
if (insideShell) {
  startShellIntegration()
  installLinkHandling(window, { serviceOrigin, insideShell })
  installContextMenuRule(document)
}
startProtocol()
installTestHook()

const root = document.getElementById('root')
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  )
  // The workspace's chunk is parsed once the first screen is up, not before it.
  requestAnimationFrame(() => setTimeout(() => void loadWorkspace().catch(() => {}), 0))
}
