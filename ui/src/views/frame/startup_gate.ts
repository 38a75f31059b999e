import { useCallback, useEffect, useReducer } from 'react'

// The start-up gate: the splash stays at least MIN_SPLASH_MS, leaves only once the workspace
// (or its error) is there, and takes LEAVE_MS to go. The sign-in state comes from the session
// the client core restores; the gate only times the screens.

export const MIN_SPLASH_MS = 3450
export const LEAVE_MS = 240

export type Auth = 'checking' | 'in' | 'out'

export interface GateState {
  auth: Auth
  /** Counts the starts of the minimum splash time: at mount, and each time "out" is left. */
  round: number
  workspaceReady: boolean
  minElapsed: boolean
  leaving: boolean
  gone: boolean
}

export type GateEvent =
  | { type: 'auth'; auth: Auth }
  | { type: 'min-elapsed'; round: number }
  | { type: 'workspace-ready' }
  | { type: 'leave' }
  | { type: 'left' }

export const INITIAL_GATE: GateState = {
  auth: 'checking',
  round: 0,
  workspaceReady: false,
  minElapsed: false,
  leaving: false,
  gone: false,
}

export function gateReducer(state: GateState, event: GateEvent): GateState {
  switch (event.type) {
    case 'auth':
      if (state.auth === event.auth) return state
      if (state.auth === 'out') {
        // Signed in: the splash comes back for its full minimum time.
        return {
          ...state,
          auth: event.auth,
          round: state.round + 1,
          minElapsed: false,
          leaving: false,
          gone: false,
        }
      }
      return { ...state, auth: event.auth }
    case 'min-elapsed':
      return event.round === state.round ? { ...state, minElapsed: true } : state
    case 'workspace-ready':
      return { ...state, workspaceReady: true }
    case 'leave':
      return shouldLeave(state) ? { ...state, leaving: true } : state
    case 'left':
      return state.leaving ? { ...state, gone: true } : state
  }
}

export function shouldLeave(state: GateState): boolean {
  return (
    state.auth === 'in' && state.workspaceReady && state.minElapsed && !state.leaving && !state.gone
  )
}

/** What to draw: the splash (and whether it is on its way out) and the screen beneath it. */
export function gateView(state: GateState) {
  const screen = state.auth === 'out' ? 'sign-in' : state.auth === 'in' ? 'workspace' : 'none'
  const splash = state.auth !== 'out' && !state.gone
  return { screen, splash, leaving: splash && state.leaving } as const
}

/** The gate with its two timers; `auth` follows the session store. */
export function useStartupGate(auth: Auth) {
  const [state, dispatch] = useReducer(gateReducer, INITIAL_GATE)

  useEffect(() => {
    dispatch({ type: 'auth', auth })
  }, [auth])

  const { round } = state
  useEffect(() => {
    const timer = setTimeout(() => dispatch({ type: 'min-elapsed', round }), MIN_SPLASH_MS)
    return () => clearTimeout(timer)
  }, [round])

  const leave = shouldLeave(state)
  useEffect(() => {
    if (leave) dispatch({ type: 'leave' })
  }, [leave])

  const { leaving } = state
  useEffect(() => {
    if (!leaving) return
    const timer = setTimeout(() => dispatch({ type: 'left' }), LEAVE_MS)
    return () => clearTimeout(timer)
  }, [leaving])

  const workspaceReady = useCallback(() => dispatch({ type: 'workspace-ready' }), [])
  return { ...gateView(state), workspaceReady }
}
