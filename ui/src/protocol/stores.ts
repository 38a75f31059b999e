// The shapes of the stores the core publishes, by store name. Each store's C++ test writes its
// samples to client/ui/testdata/stores/<name>.json; stores.test.ts checks them against these.
// To add a store: declare its shape here, export its type, and use that type with useStore.
import { useStoreValue } from './index'
import { arrayOf, nullable, object, oneOf, optional, recordOf, type ShapeOf } from './shapes'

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

const documentStatus = oneOf('draft', 'canon', 'material')

/**
 * `navigator`: what the navigator shows of the workspace — titles, ids, order and counts, never
 * whole texts (except the selected documents of the combined reading view). `notice` is the undo
 * notice (a new serial restarts its 6 s); `trashFlash` counts the Trash button's flashes.
 */
export const navigatorStore = object({
  projects: arrayOf(
    object({
      id: 'string',
      name: 'string',
      kind: 'string',
      language: 'string',
      detectedLanguage: nullable('string'),
      isSample: 'boolean',
      documentCount: 'integer',
    }),
  ),
  selection: object({
    projectId: nullable('string'),
    folderId: nullable('string'),
    documentId: nullable('string'),
    selectedIds: arrayOf('string'),
    anchorId: nullable('string'),
    mode: oneOf('document', 'project'),
    projectTab: oneOf('brief', 'characters', 'locations', 'story-bible', 'bibliography'),
  }),
  tree: nullable(
    object({
      brief: oneOf('missing', 'empty', 'draft', 'final'),
      systemFolders: arrayOf(
        object({
          id: 'string',
          role: oneOf('characters', 'locations', 'charter', 'sources'),
          count: 'integer',
        }),
      ),
      folders: arrayOf(object({ id: 'string', title: 'string', depth: 'integer' })),
    }),
  ),
  listing: nullable(
    object({
      folderId: nullable('string'),
      title: 'string',
      editable: 'boolean',
      rows: arrayOf(
        object({
          kind: oneOf('document', 'section'),
          id: 'string',
          title: 'string',
          depth: 'integer',
          status: nullable(documentStatus),
          count: nullable('integer'),
        }),
      ),
    }),
  ),
  creating: nullable(object({ kind: oneOf('document', 'folder'), folderId: nullable('string') })),
  notice: nullable(
    object({
      serial: 'integer',
      title: 'string',
      kind: oneOf('document', 'project'),
      id: 'string',
    }),
  ),
  trashFlash: 'integer',
  reading: nullable(
    object({
      documents: arrayOf(
        object({ id: 'string', title: 'string', status: documentStatus, text: 'string' }),
      ),
      words: 'integer',
      chars: 'integer',
    }),
  ),
})
export type NavigatorStore = ShapeOf<typeof navigatorStore>

/**
 * `offline`: the changes waiting on this device. `pendingCount` is null while the device store
 * cannot say; `journal` is the last entries of what was kept and sent, for `wrendleOffline()`.
 */
export const offlineStore = object({
  pendingCount: nullable('integer'),
  journal: arrayOf('json'),
})
export type OfflineStore = ShapeOf<typeof offlineStore>

/** `saveStatus`: the header's save status; a null message means the default text of the status. */
export const saveStatusStore = object({
  status: oneOf('saved', 'saving', 'error'),
  scope: oneOf('document', 'project', 'version', 'settings'),
  message: nullable(object({ id: 'string', values: recordOf('json') })),
  quiet: 'boolean',
})
export type SaveStatusStore = ShapeOf<typeof saveStatusStore>

/**
 * `editor`: the document open in the editor. `instance` goes up whenever the core opens a
 * document into the editor (the page then starts a new surface, history and timers); `load` is
 * content for the editor, applied only when the page's change count of the instance equals its
 * `baseSeq`; `conflict`, `presence` and `recovered` are shown while set.
 */
export const editorStore = object({
  documentId: nullable('string'),
  mode: oneOf('document', 'projectBrief'),
  instance: 'integer',
  title: 'string',
  updatedAt: nullable('string'),
  load: nullable(
    object({
      serial: 'integer',
      baseSeq: 'integer',
      reason: oneOf('open', 'reload', 'elsewhere', 'restore', 'replaced'),
      tree: 'json',
      markdown: 'string',
    }),
  ),
  notes: arrayOf(
    object({
      id: 'string',
      rangeFrom: 'integer',
      rangeTo: 'integer',
      state: oneOf('open', 'resolved', 'ignored'),
      body: 'string',
    }),
  ),
  autosaveScheduled: 'boolean',
  parked: 'boolean',
  conflict: nullable(object({ serial: 'integer', writtenBy: nullable('string') })),
  presence: nullable(object({ who: nullable('string') })),
  recovered: nullable(
    object({ serial: 'integer', seq: 'integer', chars: 'integer', at: 'string' }),
  ),
})
export type EditorStore = ShapeOf<typeof editorStore>

/** A message of the assistant's conversation; `parts` are read by their `type`. */
const chatMessage = object({
  id: 'string',
  role: oneOf('user', 'assistant'),
  parts: arrayOf('json'),
  metadata: optional('json'),
})

/**
 * `chat`: the assistant's conversation. `streaming` is the message a running answer builds (it
 * joins `messages` when the answer ends); `error` is the failed turn ready to show: `sentence`
 * when the error is a structured one, else `text` verbatim, with `detail` under "Technical
 * detail"; `progress` is the running answer's last non-blank `data-status` text.
 */
export const chatStore = object({
  status: oneOf('ready', 'submitted', 'streaming', 'error'),
  error: nullable(
    object({
      sentence: nullable(object({ id: 'string', values: recordOf('json') })),
      text: nullable('string'),
      detail: nullable('string'),
    }),
  ),
  progress: nullable('string'),
  messages: arrayOf(chatMessage),
  streaming: nullable(chatMessage),
})
export type ChatStore = ShapeOf<typeof chatStore>

/** An interface text from the core: the message id and the values to insert. */
const message = object({ id: 'string', values: recordOf('json') })
const choice = object({ value: 'string', label: message, description: message })

/**
 * `aiSettings`: the author's AI settings on this device. Keys never reach the page: `hasKey` and
 * `hasResearchKey` say, for every provider of the catalogue, whether one is set. `models` and
 * `reasoningEfforts` hold the chosen values only (absent: the first model, `default`);
 * `contextLevel` is as stored (an unknown value reads as the first level). `catalogue` never
 * changes: providers in order with their models (the first is the default; `reasoning` when the
 * model takes a reasoning effort), the research providers, the efforts and the context levels.
 */
export const aiSettingsStore = object({
  loaded: 'boolean',
  activeProvider: 'string',
  hasKey: recordOf('boolean'),
  models: recordOf('string'),
  reasoningEfforts: recordOf('string'),
  contextLevel: 'string',
  useWrendleRouter: 'boolean',
  activeResearchProvider: 'string',
  hasResearchKey: recordOf('boolean'),
  catalogue: object({
    providers: arrayOf(
      object({
        code: 'string',
        name: 'string',
        models: arrayOf(object({ code: 'string', label: 'string', reasoning: 'boolean' })),
      }),
    ),
    researchProviders: arrayOf(object({ code: 'string', name: 'string' })),
    reasoningEfforts: arrayOf(choice),
    contextLevels: arrayOf(choice),
  }),
})
export type AiSettingsStore = ShapeOf<typeof aiSettingsStore>

export const storeShapes = {
  app: appStore,
  session: sessionStore,
  device: deviceStore,
  workspace: workspaceStore,
  navigator: navigatorStore,
  offline: offlineStore,
  saveStatus: saveStatusStore,
  editor: editorStore,
  chat: chatStore,
  aiSettings: aiSettingsStore,
} as const

/** Every store the core publishes, by name, as the page sees it. */
export type Stores = { [Name in keyof typeof storeShapes]: ShapeOf<(typeof storeShapes)[Name]> }
export type StoreName = keyof Stores

/** The current value of the store `name`; undefined until the core has sent it. */
export function useStore<Name extends StoreName>(name: Name): Stores[Name] | undefined {
  return useStoreValue<Stores[Name]>(name)
}
