// The shapes of the stores the core publishes, by store name. Each store's C++ test writes its
// samples to client/ui/testdata/stores/<name>.json; stores.test.ts checks them against these.
// To add a store: declare its shape here, export its type, and use that type with useStore.
import { useStoreValue } from './index'
import { nullable, object, oneOf, recordOf, type ShapeOf } from './shapes'

/** `app`: what the start screen shows before anything else is known. */
export const appStore = object({
  name: 'string',
  version: 'string',
  generation: 'integer',
  pings: 'integer',
})
export type AppStore = ShapeOf<typeof appStore>

/** `session`: whether the author is signed in, and who. Tokens never reach the page. */
export const sessionStore = object({
  status: oneOf('restoring', 'signed_out', 'signing_in', 'signed_in'),
  error: nullable('string'),
  profile: nullable(object({ name: 'string', email: 'string', picture: nullable('string') })),
  canSignIn: 'boolean',
})
export type SessionStore = ShapeOf<typeof sessionStore>

/**
 * `device`: the settings kept on this device. `layout` and `preferences` are the records' states
 * as stored; the frame lays them over its defaults field by field.
 */
export const deviceStore = object({
  themeMode: oneOf('light', 'dark', 'system'),
  language: nullable(oneOf('en', 'it', 'es', 'fr', 'de')),
  layout: recordOf('json'),
  preferences: recordOf('json'),
})
export type DeviceStore = ShapeOf<typeof deviceStore>

/**
 * `workspace`: how loading the signed-in author's workspace went. `error` is ready to show:
 * "{status} — {message}" for a refusal of the service, else the failure's text.
 */
export const workspaceStore = object({
  status: oneOf('idle', 'loading', 'ready', 'failed'),
  error: nullable('string'),
  ownerId: nullable('string'),
  projects: 'integer',
})
export type WorkspaceStore = ShapeOf<typeof workspaceStore>

export const storeShapes = {
  app: appStore,
  session: sessionStore,
  device: deviceStore,
  workspace: workspaceStore,
} as const

/** Every store the core publishes, by name, as the page sees it. */
export type Stores = { [Name in keyof typeof storeShapes]: ShapeOf<(typeof storeShapes)[Name]> }
export type StoreName = keyof Stores

/** The current value of the store `name`; undefined until the core has sent it. */
export function useStore<Name extends StoreName>(name: Name): Stores[Name] | undefined {
  return useStoreValue<Stores[Name]>(name)
}
