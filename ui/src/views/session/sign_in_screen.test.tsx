import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { I18n, LocaleProvider } from '../../i18n'
import { buildCatalogs } from '../../i18n/catalog_build'
import { SignInScreen, type SignInScreenProps } from './sign_in_screen'

afterEach(cleanup)

function show(props: Partial<SignInScreenProps>, language: 'en' | 'fr' = 'en') {
  const onSignIn = vi.fn()
  const i18n = new I18n(buildCatalogs())
  render(
    <LocaleProvider i18n={i18n}>
      <SignInScreen
        signingIn={false}
        error={null}
        canSignIn
        website="wrendle.example"
        onSignIn={onSignIn}
        {...props}
      />
    </LocaleProvider>,
  )
  act(() => i18n.activate(language))
  return { onSignIn, button: screen.getByTestId('sign-in') as HTMLButtonElement }
}

describe('sign-in screen', () => {
  it('signs in from its button and names the website in the note', () => {
    const { onSignIn, button } = show({})
    expect(button.textContent).toBe('Sign in')
    fireEvent.click(button)
    expect(onSignIn).toHaveBeenCalledTimes(1)
    expect(document.body.textContent).toContain('This opens your browser at wrendle.example.')
    expect(screen.getByRole('link', { name: 'Terms' }).getAttribute('href')).toBe(
      'https://wrendle.example/terms',
    )
  })

  it.each([
    ['while the browser is open', { signingIn: true }, 'Waiting for your browser…', null],
    [
      'without a client id',
      { canSignIn: false },
      'Sign in',
      'This build has no OAuth client id, so it cannot sign in.',
    ],
  ])('is disabled %s', (_, props, label, note) => {
    const { button } = show(props)
    expect(button.disabled).toBe(true)
    expect(button.textContent).toBe(label)
    if (note) expect(document.body.textContent).toContain(note)
  })

  it('shows the last failure, as the session worded it, in any language', () => {
    show({ error: 'Sign-in was cancelled in the browser.' }, 'fr')
    expect(screen.getByRole('alert').textContent).toBe('Sign-in was cancelled in the browser.')
    expect(screen.getByTestId('sign-in').textContent).toBe('Se connecter')
  })
})
