// The page's bridge to the shell. The shell injects this file at document start, in the top
// frame only, followed by one call:
//
//   installShellInternals(window, {token, windowLabel, webviewLabel, platform, automation})
//
// Wire, page to shell: window.webkit.messageHandlers.wrendle.postMessage(JSON text of
// {token, cmd, args}). The returned promise resolves with the JSON text of the command's
// result (undefined or empty text: null) or rejects with an Error whose message is the
// command's error.
//
// Wire, shell to page: __SHELL_INTERNALS__.receive(one JSON text):
//   {"callback": <id>, "payload": <any>}  calls the callback registered under <id>
//   {"ui": <message>}                     hands <message> to __SHELL_INTERNALS__.onUi
// Anything else is ignored.
//
// The token proves to the shell that a message comes from this script in the top frame; it
// stays in this closure and is never reachable from the page.

function installShellInternals(window, config) {
  'use strict'

  if (Object.prototype.hasOwnProperty.call(window, '__SHELL_INTERNALS__')) return

  // Kept from before any page script runs, so later changes to these globals cannot read the
  // token or reroute replies.
  const stringify = JSON.stringify
  const parse = JSON.parse
  const freeze = Object.freeze
  const token = String(config.token)

  const callbacks = new Map()
  let nextCallbackId = 1
  let uiHandler = null

  const messageHandler = () => {
    const handlers = window.webkit && window.webkit.messageHandlers
    const handler = handlers && handlers.wrendle
    if (!handler || typeof handler.postMessage !== 'function') {
      throw new Error('The shell bridge is not available')
    }
    return handler
  }

  const errorText = (error) => {
    if (typeof error === 'string') return error
    if (error && typeof error.message === 'string') return error.message
    return String(error)
  }

  const readResult = (reply) => {
    if (reply === undefined || reply === null || reply === '') return null
    if (typeof reply !== 'string') return reply
    try {
      return parse(reply)
    } catch (error) {
      throw 'Invalid reply from the shell: ' + errorText(error)
    }
  }

  const report = (error) => {
    if (window.console && typeof window.console.error === 'function') {
      window.console.error('shell bridge:', error)
    }
  }

  const invoke = (cmd, args, options) => {
    // `options` is accepted for callers that pass it; no option changes how a command travels.
    void options
    let reply
    try {
      const text = stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args })
      reply = messageHandler().postMessage(text)
    } catch (error) {
      return Promise.reject(errorText(error))
    }
    return Promise.resolve(reply).then(readResult, (error) => {
      throw errorText(error)
    })
  }

  const transformCallback = (fn, once) => {
    if (typeof fn !== 'function') throw new TypeError('transformCallback needs a function')
    const id = nextCallbackId
    nextCallbackId += 1
    callbacks.set(id, { fn, once: once === true })
    return id
  }

  const unregisterCallback = (id) => {
    callbacks.delete(id)
  }

  const receive = (text) => {
    let message
    try {
      message = parse(text)
    } catch (error) {
      report(error)
      return
    }
    if (typeof message !== 'object' || message === null || Array.isArray(message)) return
    try {
      if (typeof message.callback === 'number') {
        const entry = callbacks.get(message.callback)
        if (!entry) return
        if (entry.once) callbacks.delete(message.callback)
        entry.fn(message.payload)
      } else if ('ui' in message) {
        if (typeof uiHandler === 'function') uiHandler(message.ui)
      }
    } catch (error) {
      // A failing page handler must not surface as a failure of the shell's call.
      report(error)
    }
  }

  const windowLabel = String(config.windowLabel)
  const metadata = freeze({
    currentWindow: freeze({ label: windowLabel }),
    currentWebview: freeze({ windowLabel, label: String(config.webviewLabel) }),
    // Empty when the shell does not say; the page then asks the browser.
    platform: typeof config.platform === 'string' ? config.platform : '',
    // True while a WebDriver session drives the window (end-to-end tests).
    automation: config.automation === true,
  })

  const internals = {
    invoke,
    transformCallback,
    unregisterCallback,
    metadata,
    receive,
  }
  Object.defineProperty(internals, 'onUi', {
    enumerable: true,
    get: () => uiHandler,
    set: (fn) => {
      uiHandler = typeof fn === 'function' ? fn : null
    },
  })
  freeze(internals)

  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: internals,
    enumerable: false,
    writable: false,
    configurable: false,
  })
}

// The device's settings as the client core last published them, injected with the bridge as
//
//   installBootSnapshot(window, {themeMode, language, layout, preferences})
//
// before any page script runs. It makes the snapshot readable as window.__WRENDLE_BOOT__ and
// applies the theme to the document element as soon as there is one, so the first paint already
// has the chosen theme (the page keeps it from then on).
function installBootSnapshot(window, boot) {
  'use strict'

  if (typeof boot !== 'object' || boot === null) return
  Object.defineProperty(window, '__WRENDLE_BOOT__', {
    value: Object.freeze(boot),
    enumerable: false,
    writable: false,
    configurable: false,
  })
  const document = window.document
  const systemDark = () => {
    try {
      return window.matchMedia('(prefers-color-scheme: dark)').matches
    } catch {
      return false
    }
  }
  const dark = boot.themeMode === 'dark' || (boot.themeMode === 'system' && systemDark())
  const apply = () => {
    const root = document.documentElement
    if (!root) return false
    root.classList.toggle('dark', dark)
    root.style.colorScheme = dark ? 'dark' : 'light'
    return true
  }
  // At document start the parser has not made the document element yet.
  if (apply()) return
  const watch = new window.MutationObserver(() => {
    if (apply()) watch.disconnect()
  })
  watch.observe(document, { childList: true })
}
