import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { StartScreen } from './app/start_screen'
import { startShellIntegration } from './bridge'
import { startProtocol } from './protocol'

startShellIntegration()
startProtocol()

const root = document.getElementById('root')
if (root) {
  createRoot(root).render(
    <StrictMode>
      <StartScreen />
    </StrictMode>,
  )
}
