import { useState } from 'react'
import { sendIntent, useStore } from '../protocol'
import type { AppStore } from '../protocol/stores'

/** What the core publishes about the app, and a round trip through it (`app.ping`). */
export function AppPanel() {
  const app = useStore<AppStore>('app')
  const [error, setError] = useState<string | null>(null)
  if (!app) return null

  const onPing = () => {
    setError(null)
    sendIntent('app.ping').catch((e: unknown) => setError(String(e)))
  }

  return (
    <section className="wrendle-start-app" data-testid="app-store">
      <p>
        {app.name} {app.version} · page generation {app.generation}
      </p>
      <button type="button" data-testid="ping" onClick={onPing}>
        Ping the core
      </button>
      <output data-testid="ping-count" aria-live="polite">
        {app.pings}
      </output>
      {error ? <p role="alert">{error}</p> : null}
    </section>
  )
}
