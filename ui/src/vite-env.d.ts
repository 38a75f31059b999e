/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Origin of the remote service used inside the shell, e.g. https://api.example.org */
  readonly VITE_WRENDLE_SERVICE_ORIGIN?: string
  /** The product website's host name, e.g. wrendle.example */
  readonly VITE_WRENDLE_WEBSITE?: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}

declare module 'virtual:wrendle-catalogs' {
  const catalogs: import('./i18n/i18n').Catalogs
  export default catalogs
}
