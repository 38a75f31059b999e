// The shapes of the stores the core publishes, by store name. Each store's C++ test writes its
// samples to client/ui/testdata/stores/<name>.json; stores.test.ts checks them against these.
// To add a store: declare its shape here, export its type, and use that type with useStore.
import { nullable, object, oneOf, type ShapeOf } from './shapes'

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

export const storeShapes = {
  app: appStore,
  session: sessionStore,
} as const
