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
  // The workspace's chunk is parsed once the first screen is on the glass (two frames), not
  // before it: parsing it inside the first frames held the first paint back by about 200 ms.
  // The splash stays at least 3.45 s, so a signed-in start still finds it ready.
  const afterFrames = (n: number, then: () => void): void => {
    requestAnimationFrame(() => (n > 1 ? afterFrames(n - 1, then) : setTimeout(then, 0)))
  }
  afterFrames(2, () => void loadWorkspace().catch(() => {}))
}
