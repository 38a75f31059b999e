import { proxyFetch } from './proxy_fetch'
import { isInsideShell } from './shell'

export type FetchFunction = (input: string | URL | Request, init?: RequestInit) => Promise<Response>

/** How service requests leave the page: a fetch function and the prefix put before paths. */
export interface Transport {
  fetch: FetchFunction
  /** Prepended to service paths such as `/api/v1/projects`; empty means the page's origin. */
  origin: string
}

/** The remote service's HTTPS origin, fixed when the page is built. */
export const serviceOrigin: string = import.meta.env.VITE_WRENDLE_SERVICE_ORIGIN ?? ''

/**
 * Inside the shell requests go through the shell's HTTP client to the service origin; outside
 * it the page's own fetch requests paths from the page's own origin.
 */
export function selectTransport(): Transport {
  if (isInsideShell()) return { fetch: proxyFetch, origin: serviceOrigin }
  return { fetch: (input, init) => window.fetch(input, init), origin: '' }
}
