import { readFileSync } from 'node:fs'
import path from 'node:path'
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { buildCatalogs } from './catalog_build'
import { compileMessage } from './compile'
import { I18n } from './i18n'
import { chooseLanguage, localeCookie, type Language } from './languages'
import { LanguageMenu } from './language_menu'
import { messageId } from './message_id'
import { LocaleProvider, Trans } from './react'

const fixtures = path.join(__dirname, 'testdata/catalogs')
const PLURAL = '{count, plural, one {# document} other {# documents}}'
const TAGGED = 'Press <0>Enter</0> to send, {name}'

describe('message identifiers', () => {
  // The same vectors run against the client core's compile-time identifiers.
  const vectors = JSON.parse(
    readFileSync(path.join(__dirname, '../../../client/i18n/testdata/message_ids.json'), 'utf8'),
  ) as { text: string; id: string }[]

  it.each(vectors)('$text → $id', ({ text, id }) => {
    expect(messageId(text)).toBe(id)
  })
})

describe('rendering', () => {
  const i18n = new I18n(buildCatalogs(fixtures))
  const render = (language: Language, source: string, values: Record<string, string | number>) => {
    i18n.activate(language)
    return i18n.t(source, values)
  }

  it.each([
    ['en', 0, '0 documents'],
    ['en', 1, '1 document'],
    ['en', 2, '2 documents'],
    ['it', 0, '0 documenti'],
    ['it', 1, '1 documento'],
    ['it', 2, '2 documenti'],
    ['es', 0, '0 documentos'],
    ['es', 1, '1 documento'],
    ['es', 2, '2 documentos'],
    ['fr', 0, '0 document'], // French counts 0 as "one"
    ['fr', 1, '1 document'],
    ['fr', 2, '2 documents'],
    ['de', 0, '0 Dokumente'],
    ['de', 1, '1 Dokument'],
    ['de', 2, '2 Dokumente'],
    ['de', 12345, '12.345 Dokumente'], // "#" is formatted for the language
    ['fr', 1000000, '1\u202f000\u202f000 documents'], // "many" is missing: falls back to "other"
  ] as const)('%s, count %d → %s', (language, count, expected) => {
    expect(render(language, PLURAL, { count })).toBe(expected)
  })

  it.each([
    ['plain text drops the tag marks', 'en', { name: 'Ann' }, 'Press Enter to send, Ann'],
    ['an absent value inserts nothing', 'it', {}, 'Premi Invio per inviare, '],
    [
      'a value is never read as markup',
      'en',
      { name: '<0>x</0>' },
      'Press Enter to send, <0>x</0>',
    ],
  ] as const)('%s', (_, language, values, expected) => {
    expect(render(language, TAGGED, values)).toBe(expected)
  })

  it('chooses a select branch by value, else "other"', () => {
    const source = '{kind, select, folder {Folder} other {Document}} moved'
    expect(render('fr', source, { kind: 'folder' })).toBe('Dossier déplacé')
    expect(render('fr', source, { kind: 'chapter' })).toBe('Document déplacé')
  })

  it('renders an identifier no catalog holds as the identifier', () => {
    i18n.activate('de')
    expect(i18n.translate('zzzzzz')).toBe('zzzzzz')
    expect(i18n.t('Never written down')).toBe(messageId('Never written down'))
  })
})

describe('compiling', () => {
  it.each([
    ['Hello', 'Hello'],
    ['Hi {who}', ['Hi ', ['who']]],
    ["It''s {0}", ["It's ", ['0']]],
    ["'{literal}' braces", '{literal} braces'],
    [
      '{n, plural, one {# item} other {# items}}',
      [['n', 'plural', { one: ['#', ' item'], other: ['#', ' items'] }]],
    ],
    ['{n, plural, =0 {none} other {#}}', [['n', 'plural', { '=0': 'none', other: ['#'] }]]],
    ['# outside a plural', '# outside a plural'],
  ])('%s', (source, compiled) => {
    expect(compileMessage(source)).toEqual(compiled)
  })

  it.each([
    ['{unclosed'],
    ['{n, plural, one {x}}'],
    ['{n, bogus, other {x}}'],
    ['stray }'],
    ["'{unterminated"],
  ])('refuses %s', (source) => {
    expect(() => compileMessage(source)).toThrow()
  })
})

describe('choosing the language', () => {
  it.each([
    ['the lang parameter first', '?lang=fr', 'it', 'wrendle-locale=de', 'it-IT', 'fr'],
    ['an unknown lang parameter is ignored', '?lang=pt', null, 'wrendle-locale=de', 'it-IT', 'de'],
    ['the device’s record before the cookie', '', 'it', 'wrendle-locale=de', 'es-ES', 'it'],
    ['a record the page cannot use is ignored', '', 'pt', 'wrendle-locale=de', 'es', 'de'],
    ['a cookie value pt is ignored', '', null, 'wrendle-locale=pt', 'de-DE', 'de'],
    ['the cookie among others', '', null, 'a=1; wrendle-locale=es; b=2', 'de-DE', 'es'],
    ['the system language, lower-cased', '', null, '', 'IT', 'it'],
    ['English at last', '', null, '', 'pt-BR', 'en'],
    ['English without a system language', '', null, '', undefined, 'en'],
  ] as const)('%s', (_, search, remembered, cookie, systemLanguage, expected) => {
    expect(
      chooseLanguage({ search, remembered: remembered as Language | null, cookie, systemLanguage }),
    ).toBe(expected)
  })

  it('writes the cookie with its exact attributes', () => {
    expect(localeCookie('fr')).toBe('wrendle-locale=fr; path=/; max-age=31536000; samesite=lax')
  })
})

describe('in the page', () => {
  afterEach(() => {
    cleanup()
    window.history.replaceState(null, '', '/')
    document.cookie = 'wrendle-locale=; max-age=0; path=/'
  })

  it('a lang parameter switches the language and is remembered in the cookie', () => {
    window.history.replaceState(null, '', '/?lang=fr')
    const i18n = new I18n(buildCatalogs(fixtures))
    render(
      <LocaleProvider i18n={i18n}>
        <Trans text={PLURAL} values={{ count: 0 }} />
      </LocaleProvider>,
    )
    expect(i18n.active).toBe('fr')
    expect(document.body.textContent).toBe('0 document')
    expect(document.cookie).toContain('wrendle-locale=fr')
  })

  it('renders inline tags inside the elements the view supplies', () => {
    const i18n = new I18n(buildCatalogs(fixtures))
    const { container } = render(
      <LocaleProvider i18n={i18n}>
        <Trans text={TAGGED} values={{ name: 'Ann' }} components={{ 0: <kbd /> }} />
      </LocaleProvider>,
    )
    act(() => i18n.activate('de'))
    expect(container.innerHTML).toBe('<kbd>Eingabe</kbd> drücken zum Senden, Ann')
  })

  it('switching from the menu redraws every text at once', () => {
    const i18n = new I18n(buildCatalogs())
    render(
      <LocaleProvider i18n={i18n}>
        <LanguageMenu iconOnly />
        <Trans message={{ id: messageId('Language') }} />
      </LocaleProvider>,
    )
    fireEvent.click(screen.getByRole('button', { name: 'Language' }))
    const items = screen.getAllByRole('menuitemradio')
    expect(items.map((item) => item.textContent)).toEqual([
      '✓English',
      'Italiano',
      'Español',
      'Français',
      'Deutsch',
    ])
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Deutsch' }))
    expect(screen.getByRole('button', { name: 'Sprache' })).toBeTruthy()
    expect(document.body.textContent).toContain('Sprache')
    expect(document.cookie).toContain('wrendle-locale=de')
  })
})
