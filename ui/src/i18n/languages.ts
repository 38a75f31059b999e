/** The interface languages, in the order of the language menu; English is the source. */
export const LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'it', name: 'Italiano' },
  { code: 'es', name: 'Español' },
  { code: 'fr', name: 'Français' },
  { code: 'de', name: 'Deutsch' },
] as const

export type Language = (typeof LANGUAGES)[number]['code']

export const LOCALE_COOKIE = 'wrendle-locale'

export function isLanguage(value: string | null | undefined): value is Language {
  return LANGUAGES.some((language) => language.code === value)
}

export interface LanguageSources {
  /** The page address's query string, e.g. "?lang=fr". */
  search: string
  /** The language the device remembers, kept by the client core; null when none. */
  remembered?: Language | null
  /** `document.cookie`. */
  cookie: string
  /** `navigator.language`, the system's language inside the shell. */
  systemLanguage: string | undefined
}

/**
 * The first of: the `lang` query parameter, the language the device remembers, the cookie, the
 * system language, English. The device's record comes before the cookie because the cookie
 * belongs to the page's origin, which changes when the asset server takes another port.
 */
export function chooseLanguage({
  search,
  remembered,
  cookie,
  systemLanguage,
}: LanguageSources): Language {
  const query = new URLSearchParams(search).get('lang')
  if (isLanguage(query)) return query
  if (isLanguage(remembered)) return remembered
  const stored = cookieValue(cookie, LOCALE_COOKIE)
  if (isLanguage(stored)) return stored
  const system = systemLanguage?.slice(0, 2).toLowerCase()
  if (isLanguage(system)) return system
  return 'en'
}

function cookieValue(cookie: string, name: string): string | undefined {
  for (const part of cookie.split(';')) {
    const eq = part.indexOf('=')
    if (eq >= 0 && part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim()
  }
  return undefined
}

/** The cookie that carries the choice to the next page load, with its exact attributes. */
export function localeCookie(language: Language): string {
  return `${LOCALE_COOKIE}=${language}; path=/; max-age=31536000; samesite=lax`
}
