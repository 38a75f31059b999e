import { errorText, invokeCommand } from './shell'

// Wire records of the shell's HTTP commands.
//
// | command                  | arguments                | result                        |
// |--------------------------|--------------------------|-------------------------------|
// | `http_fetch`             | `clientConfig`           | request handle `rid`          |
// | `http_fetch_send`        | `rid`                    | ProxyFetchResponse            |
// | `http_fetch_read_body`   | `rid` (body handle)      | bytes, last byte a flag       |
// | `http_fetch_cancel`      | `rid`                    | nothing                       |
// | `http_fetch_cancel_body` | `rid` (body handle)      | nothing                       |
//
// A body chunk's flag is 0 when the bytes before it are the next piece of the body and 1 when
// the body has ended (nothing else in that chunk counts).

/** The request as the shell's HTTP client takes it. */
export interface ProxyFetchRequest {
  method: string
  url: string
  headers: [string, string][]
  /** Body bytes (0–255); null when the body is empty. */
  data: number[] | null
}

/** The response head as `http_fetch_send` returns it. */
export interface ProxyFetchResponse {
  status: number
  statusText: string
  /** Final URL after redirects. */
  url: string
  headers: [string, string][]
  /** Handle of the body for `http_fetch_read_body`. */
  rid: number
}

/** Options of the shell's HTTP client that pages never set; they are dropped before sending. */
export interface ProxyFetchInit extends RequestInit {
  maxRedirections?: number
  connectTimeout?: number
  proxy?: unknown
  danger?: unknown
}

/** The failure of every proxied request that was aborted. */
export const kRequestCancelled = 'Request cancelled'

const kBodyEndFlag = 1
const kBodyChunkFlag = 0
// Statuses whose responses never carry a body.
const kNullBodyStatuses = new Set([101, 103, 204, 205, 304])

/**
 * `fetch` over the shell's HTTP client: same contract (request in, response with status,
 * headers and a streamed body out). Failures are plain strings: the shell's error, or
 * "Request cancelled" after an abort, which also cancels the shell's request or body.
 */
export function proxyFetch(
  input: string | URL | Request,
  init: ProxyFetchInit = {},
): Promise<Response> {
  return sendThroughShell(input, init, null)
}

/**
 * `proxyFetch` for one of the service's paths (`/api/v1/...` with its query): the shell is
 * handed the path, not an address, and the core adds the service's origin and the bearer
 * token, which the page never holds.
 */
export function proxyServiceFetch(
  path: string,
  input: string | URL | Request,
  init: ProxyFetchInit = {},
): Promise<Response> {
  return sendThroughShell(input, init, path)
}

async function sendThroughShell(
  input: string | URL | Request,
  init: ProxyFetchInit,
  servicePath: string | null,
): Promise<Response> {
  const signal = init.signal ?? (input instanceof Request ? input.signal : null)
  if (signal?.aborted) throw kRequestCancelled

  // The abort signal is handled here, not by the Request: the two may come from different
  // DOM implementations, and the request never reaches the page's own network stack.
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  const { maxRedirections, connectTimeout, proxy, danger, signal: _signal, ...requestInit } = init
  const request = new Request(resolveUrl(input), requestInit)

  // Start from the caller's headers (which may include names a Request would drop) and add
  // what the built request carries besides, such as a body's content type.
  const headers = new Headers(requestInit.headers)
  request.headers.forEach((value, name) => {
    if (!headers.has(name)) headers.set(name, value)
  })
  const body = new Uint8Array(await request.arrayBuffer())
  if (signal?.aborted) throw kRequestCancelled

  const clientConfig: ProxyFetchRequest = {
    method: request.method,
    url: servicePath ?? request.url,
    headers: [...headers],
    data: body.length > 0 ? Array.from(body) : null,
  }
  const rid = await invokeCommand<number>('http_fetch', { clientConfig })
  if (signal?.aborted) {
    ignore(invokeCommand('http_fetch_cancel', { rid }))
    throw kRequestCancelled
  }

  const head = await untilAborted(invokeCommand<ProxyFetchResponse>('http_fetch_send', { rid }), {
    signal,
    onAbort: () => ignore(invokeCommand('http_fetch_cancel', { rid })),
    onLateValue: (late) => {
      // The head arrived after the abort: its body is not wanted.
      if (!kNullBodyStatuses.has(late.status)) {
        ignore(invokeCommand('http_fetch_cancel_body', { rid: late.rid }))
      }
    },
  })

  const stream = kNullBodyStatuses.has(head.status) ? null : bodyStream(head.rid, signal)
  return proxyResponse(stream, head)
}

function resolveUrl(input: string | URL | Request): string | Request {
  if (input instanceof Request) return input
  const base = typeof location !== 'undefined' ? location.href : undefined
  return new URL(String(input), base).href
}

function ignore(promise: Promise<unknown>): void {
  promise.catch(() => {})
}

/**
 * Settles with `promise`, or rejects with "Request cancelled" as soon as `signal` aborts (after
 * calling `onAbort`). A value that arrives after the abort goes to `onLateValue`.
 */
function untilAborted<T>(
  promise: Promise<T>,
  options: {
    signal: AbortSignal | null
    onAbort: () => void
    onLateValue: (value: T) => void
  },
): Promise<T> {
  const { signal } = options
  if (!signal) return promise
  return new Promise<T>((resolve, reject) => {
    let aborted = false
    const abort = () => {
      aborted = true
      options.onAbort()
      reject(kRequestCancelled)
    }
    signal.addEventListener('abort', abort, { once: true })
    promise.then(
      (value) => {
        signal.removeEventListener('abort', abort)
        if (aborted) options.onLateValue(value)
        else resolve(value)
      },
      (error) => {
        signal.removeEventListener('abort', abort)
        reject(error)
      },
    )
  })
}

/**
 * The body read on demand: every pull asks the shell for the next chunk. A failed read or an
 * abort errors the stream and cancels the body in the shell; so does a consumer that cancels.
 */
function bodyStream(rid: number, signal: AbortSignal | null): ReadableStream<Uint8Array> {
  let finished = false
  let onAbort: (() => void) | null = null

  const finish = () => {
    finished = true
    if (signal && onAbort) signal.removeEventListener('abort', onAbort)
  }
  const cancelBody = () => ignore(invokeCommand('http_fetch_cancel_body', { rid }))

  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        if (!signal) return
        onAbort = () => {
          if (finished) return
          finish()
          controller.error(kRequestCancelled)
          cancelBody()
        }
        signal.addEventListener('abort', onAbort)
      },
      async pull(controller) {
        // Loop so that a pull always ends with data, the end or an error; an empty chunk alone
        // would leave a pending read waiting forever.
        while (!finished) {
          let chunk: unknown
          try {
            chunk = await invokeCommand('http_fetch_read_body', { rid })
          } catch (error) {
            if (finished) return
            finish()
            controller.error(errorText(error))
            cancelBody()
            return
          }
          if (finished) return
          if (!Array.isArray(chunk) || chunk.length === 0) {
            finish()
            controller.error('Invalid response body chunk')
            cancelBody()
            return
          }
          const flag = chunk[chunk.length - 1]
          if (flag === kBodyEndFlag) {
            finish()
            controller.close()
            return
          }
          if (flag !== kBodyChunkFlag) {
            finish()
            controller.error('Invalid response body chunk')
            cancelBody()
            return
          }
          if (chunk.length > 1) {
            controller.enqueue(Uint8Array.from(chunk.slice(0, -1) as number[]))
            return
          }
        }
      },
      cancel() {
        if (finished) return
        finish()
        cancelBody()
      },
    },
    { highWaterMark: 0 },
  )
}

/**
 * A Response carrying exactly the shell's status, status text, final URL and header list;
 * copies made with `clone()` keep them. Some of these (statuses 101 and 103, URL, headers such
 * as Set-Cookie) cannot be set through the Response constructor, so they are own properties.
 */
function proxyResponse(
  body: ReadableStream<Uint8Array> | null,
  head: ProxyFetchResponse,
): Response {
  const constructible = head.status >= 200 && head.status <= 599
  const response = new Response(body, { status: constructible ? head.status : 200 })
  return withHead(response, head)
}

function withHead(response: Response, head: ProxyFetchResponse): Response {
  const headers = new Headers()
  for (const [name, value] of head.headers) headers.append(name, value)
  Object.defineProperties(response, {
    status: { value: head.status },
    statusText: { value: head.statusText },
    ok: { value: head.status >= 200 && head.status <= 299 },
    url: { value: head.url },
    headers: { value: headers },
    clone: { value: () => withHead(Response.prototype.clone.call(response), head) },
  })
  return response
}
