// The shapes of the stores the core publishes, by store name. Each store's C++ test writes its
// samples to client/ui/testdata/stores/<name>.json; stores.test.ts checks them against these.
// To add a store: declare its shape here, export its type, and use that type with useStore.
import { object, type ShapeOf } from './shapes'

/** `app`: what the start screen shows before anything else is known. */
export const appStore = object({
  name: 'string',
  version: 'string',
  generation: 'integer',
  pings: 'integer',
})
export type AppStore = ShapeOf<typeof appStore>

export const storeShapes = {
  app: appStore,
} as const
