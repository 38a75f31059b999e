// A stand-in for the desktop shell in page tests: the real injected bridge object, whose
// messages are answered by test code instead of the shell. Commands travel as JSON text exactly
// as they do in the window, so a value that would not survive the trip fails here too.
import shellInternalsSource from '../../shell-internals/shell_internals.js?raw'
import type { ShellInternals } from '../bridge/shell'
import type { ProxyFetchRequest, ProxyFetchResponse } from '../bridge/proxy_fetch'

type InstallShellInternals = (
  win: object,
  config: { token: string; windowLabel: string; webviewLabel: string; platform: string },
) => void

/** Builds `installShellInternals` from the file the shell injects. */
export function loadShellInternals(): InstallShellInternals {
  return new Function(`${shellInternalsSource}\nreturn installShellInternals`)()
}

/** Builds `installBootSnapshot` from the same file. */
export function loadBootSnapshot(): (win: object, boot: unknown) => void {
  return new Function(`${shellInternalsSource}\nreturn installBootSnapshot`)()
}

/** Answers a command's arguments; a thrown string or Error becomes the command's error. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type CommandHandler = (args: any) => unknown

export interface CommandCall {
  cmd: string
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  args: any
}

interface Hold {
  waiting: Promise<void>
  release: () => void
  arrived: Promise<void>
  markArrived: () => void
}

export const kFakeToken = 'test-token-5f1c'

export class FakeShell {
  /** Every command the page sent, in order, as the shell decoded it. */
  readonly calls: CommandCall[] = []
  readonly http = new FakeHttp()
  readonly internals: ShellInternals
  private readonly handlers_ = new Map<string, CommandHandler>()
  private readonly holds_ = new Map<string, Hold>()

  constructor(platform = 'linux') {
    const host = {
      console,
      webkit: {
        messageHandlers: {
          wrendle: { postMessage: (text: string) => this.dispatch_(text) },
        },
      },
    } as { __SHELL_INTERNALS__?: ShellInternals }
    loadShellInternals()(host, {
      token: kFakeToken,
      windowLabel: 'main',
      webviewLabel: 'main',
      platform,
    })
    this.internals = host.__SHELL_INTERNALS__ as ShellInternals
    this.http.install(this)
  }

  /** Makes `handler` answer `cmd`. */
  handle(cmd: string, handler: CommandHandler): void {
    this.handlers_.set(cmd, handler)
  }

  /**
   * Holds every later call of `cmd` until `release()`; `arrived` resolves once a call is held.
   */
  hold(cmd: string): { release: () => void; arrived: Promise<void> } {
    let release = () => {}
    let markArrived = () => {}
    const waiting = new Promise<void>((resolve) => (release = resolve))
    const arrived = new Promise<void>((resolve) => (markArrived = resolve))
    const hold = { waiting, release, arrived, markArrived }
    this.holds_.set(cmd, hold)
    return {
      release: () => {
        this.holds_.delete(cmd)
        release()
      },
      arrived,
    }
  }

  /** The shell calling a registered page callback. */
  push(callback: number, payload: unknown): void {
    this.internals.receive(JSON.stringify({ callback, payload }))
  }

  /** Names of the commands sent so far. */
  commandNames(): string[] {
    return this.calls.map((call) => call.cmd)
  }

  callsOf(cmd: string): CommandCall[] {
    return this.calls.filter((call) => call.cmd === cmd)
  }

  /** Makes the page see this shell as `window.__SHELL_INTERNALS__`. */
  attach(win: Window = window): void {
    Object.defineProperty(win, '__SHELL_INTERNALS__', {
      value: this.internals,
      configurable: true,
    })
  }

  static detach(win: Window = window): void {
    delete win.__SHELL_INTERNALS__
  }

  // The message handler's side: decode, check the token, run the handler, and reply the way
  // WebKit does (JSON text of the result, or a rejection with an Error).
  private async dispatch_(text: string): Promise<string | undefined> {
    const message = JSON.parse(text) as { token?: string; cmd: string; args: unknown }
    if (message.token !== kFakeToken) throw new Error('Refused: bad token')
    this.calls.push({ cmd: message.cmd, args: message.args })
    const hold = this.holds_.get(message.cmd)
    if (hold) {
      hold.markArrived()
      await hold.waiting
    }
    const handler = this.handlers_.get(message.cmd)
    if (!handler) throw new Error(`Unknown command: ${message.cmd}`)
    try {
      const result = await handler(message.args)
      return result === undefined ? undefined : JSON.stringify(result)
    } catch (error) {
      throw error instanceof Error ? error : new Error(String(error))
    }
  }
}

/** A piece of a fake response body: text, bytes, a failure, or a piece that arrives later. */
export type BodyPiece = string | number[] | Error | (() => Promise<string | number[]>)

export interface FakeResponse {
  status?: number
  statusText?: string
  url?: string
  headers?: [string, string][]
  body?: string | BodyPiece[]
}

interface OpenBody {
  pieces: BodyPiece[]
  next: number
}

const kFirstBodyRid = 1000

/** The shell's HTTP client behind the `http_fetch*` commands. */
export class FakeHttp {
  /** The requests `http_fetch` accepted. */
  readonly requests: ProxyFetchRequest[] = []
  /** Answers a request; a thrown string refuses it at `http_fetch`. Default: 200 with no body. */
  respond: (request: ProxyFetchRequest) => FakeResponse | Promise<FakeResponse> = () => ({})
  private readonly pending_ = new Map<number, ProxyFetchRequest>()
  private readonly bodies_ = new Map<number, OpenBody>()
  private nextRid_ = 1
  private nextBodyRid_ = kFirstBodyRid

  install(shell: FakeShell): void {
    shell.handle('http_fetch', ({ clientConfig }: { clientConfig: ProxyFetchRequest }) => {
      if (clientConfig.url.startsWith('https://refused.test')) {
        throw `url not allowed on the configured scope: ${clientConfig.url}`
      }
      const rid = this.nextRid_++
      this.requests.push(clientConfig)
      this.pending_.set(rid, clientConfig)
      return rid
    })
    shell.handle(
      'http_fetch_send',
      async ({ rid }: { rid: number }): Promise<ProxyFetchResponse> => {
        const request = this.pending_.get(rid)
        if (!request) throw 'unknown request'
        this.pending_.delete(rid)
        const response = await this.respond(request)
        const bodyRid = this.nextBodyRid_++
        const body = response.body ?? []
        this.bodies_.set(bodyRid, { pieces: typeof body === 'string' ? [body] : body, next: 0 })
        return {
          status: response.status ?? 200,
          statusText: response.statusText ?? 'OK',
          url: response.url ?? request.url,
          headers: response.headers ?? [],
          rid: bodyRid,
        }
      },
    )
    shell.handle('http_fetch_read_body', async ({ rid }: { rid: number }) => {
      const body = this.bodies_.get(rid)
      if (!body) throw 'unknown body'
      if (body.next >= body.pieces.length) return [1]
      const piece = body.pieces[body.next++]
      if (piece instanceof Error) throw piece.message
      const value = typeof piece === 'function' ? await piece() : piece
      const bytes = typeof value === 'string' ? Array.from(new TextEncoder().encode(value)) : value
      return [...bytes, 0]
    })
    shell.handle('http_fetch_cancel', () => undefined)
    shell.handle('http_fetch_cancel_body', ({ rid }: { rid: number }) => {
      this.bodies_.delete(rid)
    })
  }
}

/** A promise with its resolve and reject functions outside. */
export function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
