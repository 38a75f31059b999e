import type { CompiledMessage } from './compile'
import { messageId } from './message_id'
import { renderText, renderTokens, type MessageValues, type Token } from './render'
import type { Language } from './languages'

export type Catalogs = Readonly<Record<string, Readonly<Record<string, CompiledMessage>>>>

/** A message as the client core publishes it: its identifier and the values to insert. */
export interface MessageRef {
  id: string
  values?: MessageValues
}

/**
 * The active language and its catalog. English is active until the locale provider chooses;
 * `activate` notifies every subscriber, so every view renders again at once.
 */
export class I18n {
  private language: Language = 'en'
  private readonly listeners = new Set<() => void>()

  constructor(private readonly catalogs: Catalogs) {}

  get active(): Language {
    return this.language
  }

  activate(language: Language) {
    if (language === this.language) return
    this.language = language
    for (const listener of [...this.listeners]) listener()
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  /** The text of `id` in the active language; an identifier no catalog holds is its own text. */
  translate(id: string, values: MessageValues = {}): string {
    const message = this.catalogs[this.language]?.[id]
    return message === undefined ? id : renderText(message, values, this.language)
  }

  /** The same with inline tags kept, for the translated-text element. */
  tokens(id: string, values: MessageValues = {}): Token[] {
    const message = this.catalogs[this.language]?.[id]
    return message === undefined ? [{ text: id }] : renderTokens(message, values, this.language)
  }

  /** By English source text, as the views write their messages. */
  t(source: string, values?: MessageValues): string {
    return this.translate(messageId(source), values)
  }
}
