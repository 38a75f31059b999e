import {
  cloneElement,
  createContext,
  Fragment,
  useContext,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactElement,
  type ReactNode,
} from 'react'
import { I18n, type MessageRef } from './i18n'
import { chooseLanguage, isLanguage, localeCookie, type Language } from './languages'
import { messageId } from './message_id'
import type { MessageValues, Token } from './render'

interface LocaleContext {
  i18n: I18n
  /** Keeps the author's choice for the next page load. */
  remember: (language: Language) => void
}

const I18nContext = createContext<LocaleContext | null>(null)

function useLocaleContext(): LocaleContext {
  const context = useContext(I18nContext)
  if (!context) throw new Error('a translated view needs the LocaleProvider above it')
  return context
}

function useI18nInstance(): I18n {
  return useLocaleContext().i18n
}

/** Re-renders the caller when the language changes; answers the active language. */
export function useLanguage(): Language {
  const i18n = useI18nInstance()
  return useSyncExternalStore(
    (listener) => i18n.subscribe(listener),
    () => i18n.active,
  )
}

/** `t(englishText, values)` in the active language, and the controls to change it. */
export function useTranslation() {
  const { i18n, remember } = useLocaleContext()
  const language = useLanguage()
  return {
    language,
    t: (source: string, values?: MessageValues) => i18n.t(source, values),
    translate: (ref: MessageRef) => i18n.translate(ref.id, ref.values),
    activate: (next: Language) => {
      document.cookie = localeCookie(next)
      remember(next)
      i18n.activate(next)
    },
  }
}

export interface LocaleProviderProps {
  i18n: I18n
  /** The language the device remembers (kept by the client core), if any. */
  remembered?: Language | null
  /** Called when the author chooses a language, to remember it beyond the cookie. */
  onChoose?: (language: Language) => void
  children: ReactNode
}

const ignoreChoice = () => {}

/**
 * Mounted at the root: chooses the language once when it is created, and after the first render
 * remembers a valid `lang` of the page address in the cookie.
 */
export function LocaleProvider({
  i18n,
  remembered = null,
  onChoose = ignoreChoice,
  children,
}: LocaleProviderProps) {
  useState(() => {
    i18n.activate(
      chooseLanguage({
        search: window.location.search,
        remembered,
        cookie: document.cookie,
        systemLanguage: navigator.language,
      }),
    )
    return null
  })
  useEffect(() => {
    const query = new URLSearchParams(window.location.search).get('lang')
    if (isLanguage(query)) document.cookie = localeCookie(query)
  }, [])
  const context = useMemo(() => ({ i18n, remember: onChoose }), [i18n, onChoose])
  return <I18nContext.Provider value={context}>{children}</I18nContext.Provider>
}

export interface TransProps {
  /** The English source text, or `message` for a text the client core published. */
  text?: string
  message?: MessageRef
  values?: MessageValues
  /** The element for each inline tag number; the tagged words are rendered inside it. */
  components?: Readonly<Record<string, ReactElement>>
}

/** A translated text, with the elements of its inline tags. */
export function Trans({ text, message, values, components = {} }: TransProps) {
  const i18n = useI18nInstance()
  useLanguage()
  const id = message?.id ?? messageId(text ?? '')
  const tokens = i18n.tokens(id, { ...message?.values, ...values })
  return <>{buildTree(tokens, components)}</>
}

function buildTree(
  tokens: Token[],
  components: Readonly<Record<string, ReactElement>>,
): ReactNode[] {
  // A stack of open tags; an unmatched closing tag is shown as text rather than lost.
  const stack: { tag: string; children: ReactNode[] }[] = [{ tag: '', children: [] }]
  let key = 0
  for (const token of tokens) {
    const top = stack[stack.length - 1]
    if ('text' in token) {
      top.children.push(token.text)
    } else if ('open' in token) {
      stack.push({ tag: token.open, children: [] })
    } else if ('empty' in token) {
      const element = components[token.empty]
      if (element) top.children.push(cloneElement(element, { key: key++ }))
    } else if (stack.length > 1 && top.tag === token.close) {
      stack.pop()
      const element = components[top.tag]
      const parent = stack[stack.length - 1]
      parent.children.push(
        element ? (
          cloneElement(element, { key: key++ }, ...top.children)
        ) : (
          <Fragment key={key++}>{top.children}</Fragment>
        ),
      )
    } else {
      top.children.push(`</${token.close}>`)
    }
  }
  // Tags left open keep their words.
  while (stack.length > 1) {
    const open = stack.pop()!
    stack[stack.length - 1].children.push(...open.children)
  }
  return stack[0].children
}
