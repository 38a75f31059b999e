import { sha256 } from './sha256'

const BASE64URL = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'
const cache = new Map<string, string>()

/**
 * The six-character identifier of an English source text: the start of the base64url form of
 * SHA-256(text + U+001F). The same in every catalog and on both sides of the bridge.
 */
export function messageId(source: string): string {
  let id = cache.get(source)
  if (id === undefined) {
    const digest = sha256(source + '\u001f')
    // Six base64url characters are 36 bits: the first five bytes are enough.
    let bits = 0
    let value = 0
    id = ''
    for (let i = 0; id.length < 6; i++) {
      value = (value << 8) | digest[i]
      bits += 8
      while (bits >= 6 && id.length < 6) {
        bits -= 6
        id += BASE64URL[(value >> bits) & 63]
      }
      value &= (1 << bits) - 1
    }
    cache.set(source, id)
  }
  return id
}
