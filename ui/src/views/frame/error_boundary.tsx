import { Component, type ErrorInfo, type ReactNode } from 'react'

interface Props {
  children: ReactNode
}

interface State {
  error: Error | null
}

/**
 * When a view fails while drawing, its subtree gives way to this screen. The texts stay in
 * English in every language: they must render even when the catalogs are what failed.
 */
export class RenderErrorBoundary extends Component<Props, State> {
  state: State = { error: null }

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) }
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('Wrendle crashed while rendering', error, info.componentStack)
  }

  render() {
    const { error } = this.state
    if (!error) return this.props.children
    return (
      <div className="wrendle-render-error" role="alert">
        <div className="wrendle-render-error-brand">Wrendle</div>
        <h1>Something in the app stopped drawing.</h1>
        <p>
          Your writing is safe — this is the interface, not your work. The error below is the whole
          of what happened, and it is worth sending on.
        </p>
        <pre>{error.message}</pre>
        <div className="wrendle-render-error-actions">
          <button type="button" onClick={() => this.setState({ error: null })}>
            Try again
          </button>
          <button type="button" onClick={() => window.location.reload()}>
            Reload
          </button>
        </div>
      </div>
    )
  }
}
