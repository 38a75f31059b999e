import { useState } from 'react'
import { AppPanel } from './app_panel'
import { checkShell } from './shell_check'

/** The first screen: the product name and a round trip through the shell. */
export function StartScreen() {
  const [result, setResult] = useState<string | null>(null)
  const [checking, setChecking] = useState(false)

  const onCheck = async () => {
    setChecking(true)
    setResult(await checkShell())
    setChecking(false)
  }

  return (
    <main className="wrendle-start wrendle-window-corner">
      <h1 className="wrendle-start-title">Wrendle</h1>
      <section className="wrendle-start-check">
        <button type="button" data-testid="shell-check" onClick={onCheck} disabled={checking}>
          Check the shell
        </button>
        <output data-testid="shell-check-result" aria-live="polite">
          {result ?? ''}
        </output>
      </section>
      <AppPanel />
    </main>
  )
}
