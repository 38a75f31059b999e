// The page's localisation: five catalogs compiled at build time, the active language, and the
// elements that render translated texts. Views write messages by their English text, through
// `t` of useTranslation() or the `text` of <Trans> (whose numbered tags take the elements of
// `components`), and texts the client core publishes as { id, values } through <Trans message>.
// The catalog test finds the messages by those two forms, so write the text as a literal there.
import catalogs from 'virtual:wrendle-catalogs'
import { I18n } from './i18n'

export const i18n = new I18n(catalogs)

export { I18n, type MessageRef } from './i18n'
export { LANGUAGES, chooseLanguage, localeCookie, type Language } from './languages'
export { messageId } from './message_id'
export { LocaleProvider, Trans, useLanguage, useTranslation } from './react'
export { LanguageMenu } from './language_menu'
