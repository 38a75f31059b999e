// Replays the shared protocol transcripts (client/ui/testdata/transcripts, format in the README
// there) against the page's protocol, through the real injected bridge object, with a fake core
// that answers and pushes what the transcript says. The core's suite replays the same files.
import { readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it } from 'vitest'
import { startPage } from '../test/inside_shell'
import { deferred } from '../test/fake_shell'
import type { FakeShell } from '../test/fake_shell'

type Json = null | boolean | number | string | Json[] | { [key: string]: Json }
/* eslint-disable @typescript-eslint/no-explicit-any */
type Step = Record<string, any>

const here = path.dirname(fileURLToPath(import.meta.url))
const dir = path.resolve(here, '../../../client/ui/testdata/transcripts')
const files = readdirSync(dir)
  .filter((name) => name.endsWith('.json'))
  .sort()

interface Arrival {
  cmd: string
  args: Json
  answer: ReturnType<typeof deferred<unknown>>
}

interface IntentState {
  state: 'pending' | 'resolved' | 'rejected'
  value?: unknown
}

interface SeenEvent {
  event: string
  detail: unknown
  seen: Record<string, unknown>
}

// Lets every queued promise callback run: the bridge path is all microtasks.
const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

const commandsOf = (steps: Step[]) =>
  new Set(steps.filter((s) => s.send).map((s) => s.send.cmd as string))

function eventNamesOf(steps: Step[]): Set<string> {
  const names = new Set<string>()
  for (const step of steps) {
    if (step.push?.kind === 'event') names.add(step.push.event)
    for (const e of step.answer?.ok?.events ?? []) names.add(e.event)
    for (const e of step.expect?.events ?? []) names.add(e.event)
  }
  return names
}

let cleanup: (() => void)[] = []
afterEach(() => {
  cleanup.forEach((fn) => fn())
  cleanup = []
})

describe.each(files)('transcript %s', (file) => {
  it('replays against the page', async () => {
    const transcript = JSON.parse(readFileSync(path.join(dir, file), 'utf8'))
    const steps: Step[] = transcript.steps
    const storeNames = [...Object.keys(transcript.stores ?? {}), ...(transcript.app ? ['app'] : [])]

    const { shell, modules } = await startPage(true, () => import('./index'))
    const core = shell as FakeShell
    const arrivals: Arrival[] = []
    for (const cmd of commandsOf(steps)) {
      core.handle(cmd, (args) => {
        const answer = deferred<unknown>()
        arrivals.push({ cmd, args, answer })
        return answer.promise
      })
    }
    const seen: SeenEvent[] = []
    for (const name of eventNamesOf(steps)) {
      const listener = (e: Event) => {
        const stores: Record<string, unknown> = {}
        for (const store of storeNames) stores[store] = modules.readStore(store)
        seen.push({
          event: e.type,
          detail: (e as CustomEvent).detail,
          seen: structuredClone(stores),
        })
      }
      window.addEventListener(name, listener)
      cleanup.push(() => window.removeEventListener(name, listener))
    }

    let stop: (() => void) | null = null
    cleanup.push(() => stop?.())
    let matched = 0
    const sent = new Map<string, Arrival>()
    const intents = new Map<string, IntentState>()
    const held = new Map<string, unknown>()
    const deliver = (message: unknown) => core.internals.receive(JSON.stringify({ ui: message }))

    for (const [index, step] of steps.entries()) {
      const where = `${file} step ${index}: ${JSON.stringify(step)}`
      if (step.do === 'load') {
        stop?.() // the old script is gone
        stop = modules.startProtocol()
      } else if (step.send) {
        const { id, cmd, args } = step.send
        if (step.by === 'user') {
          const { gen: _gen, ...rest } = args
          void _gen
          const state: IntentState = { state: 'pending' }
          intents.set(id, state)
          modules.sendIntent(cmd, rest).then(
            (value) => Object.assign(state, { state: 'resolved', value }),
            (error) => Object.assign(state, { state: 'rejected', value: error }),
          )
        }
        await flush()
        expect(arrivals.length, `${where}: the page sent nothing`).toBeGreaterThan(matched)
        const arrival = arrivals[matched++]
        expect({ cmd: arrival.cmd, args: arrival.args }, where).toEqual({ cmd, args })
        sent.set(id, arrival)
      } else if (step.answer) {
        const arrival = sent.get(step.answer.id)
        expect(arrival, `${where}: never sent`).toBeDefined()
        if ('error' in step.answer) arrival!.answer.reject(new Error(step.answer.error))
        else arrival!.answer.resolve(step.answer.ok)
        await flush()
      } else if (step.push) {
        if (step.delivery === 'held') held.set(step.id, step.push)
        else if (step.delivery !== 'lost') deliver(step.push)
        await flush()
      } else if (step.deliver) {
        expect(held.has(step.deliver), where).toBe(true)
        deliver(held.get(step.deliver))
        await flush()
      } else if (step.expect) {
        await flush()
        const want = step.expect
        for (const [name, value] of Object.entries(want.stores ?? {})) {
          expect(modules.readStore(name), `${where}: store ${name}`).toEqual(value)
        }
        for (const [id, value] of Object.entries(want.resolved ?? {})) {
          expect(intents.get(id), `${where}: intent ${id}`).toEqual({ state: 'resolved', value })
        }
        for (const [id, value] of Object.entries(want.rejected ?? {})) {
          expect(intents.get(id), `${where}: intent ${id}`).toEqual({ state: 'rejected', value })
        }
        for (const id of want.pending ?? []) {
          expect(intents.get(id), `${where}: intent ${id}`).toEqual({ state: 'pending' })
        }
        if (want.events) {
          const picked = seen.map((e, i) => ({
            ...e,
            seen: Object.fromEntries(
              Object.keys(want.events[i]?.seen ?? {}).map((name) => [name, e.seen[name]]),
            ),
          }))
          expect(picked, `${where}: events`).toEqual(want.events)
        }
      } else if (!(step.do || step.core || step.noAnswerYet)) {
        throw new Error(`${where}: unknown step`)
      }
    }
    await flush()
    expect(
      arrivals.slice(matched).map((a) => a.cmd),
      'commands the transcript does not list',
    ).toEqual([])
  })
})
