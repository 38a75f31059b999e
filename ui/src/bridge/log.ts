import { invokeCommand, isInsideShell } from './shell'

/** Levels of the shell's diagnostic log that the page writes: Info and Warn. */
export type PageLogLevel = 3 | 4
export const kLogInfo: PageLogLevel = 3
export const kLogWarn: PageLogLevel = 4

/** Arguments of `write_log`. */
export interface LogRecord {
  level: number
  message: string
  /** The calling function's name, source file, line and column; absent when unreadable. */
  location?: string
}

// One frame of a stack trace, in the two shapes the engines print:
//   "    at name (file:line:column)" / "    at file:line:column"   (Chromium)
//   "name@file:line:column" / "@file:line:column"                   (WebKit, Gecko)
const kChromiumFrame = /^\s*at (?:(.+?) \()?(.+):(\d+):(\d+)\)?\s*$/
const kWebKitFrame = /^\s*([^@]*)@(.+):(\d+):(\d+)\s*$/

/**
 * Reads the location of the frame `depth` levels below the top of `stack` (0 = the function
 * that created the Error) as "name@file:line:column", or "file:line:column" for an anonymous
 * function. Undefined when the stack has no such readable frame.
 */
export function frameLocation(stack: string | undefined, depth: number): string | undefined {
  if (!stack) return undefined
  const frames = stack
    .split('\n')
    .map((line) => line.match(kChromiumFrame) ?? line.match(kWebKitFrame))
    .filter((match): match is RegExpMatchArray => match !== null)
  const frame = frames[depth]
  if (!frame) return undefined
  const [, name, file, line, column] = frame
  const place = `${file}:${line}:${column}`
  return name ? `${name}@${place}` : place
}

/**
 * Writes one line to the shell's diagnostic log, with the caller's location when the stack can
 * be read. Does nothing outside the shell; never throws or rejects (a lost log line must not
 * break the caller).
 */
export async function logToShell(level: PageLogLevel, message: string): Promise<void> {
  if (!isInsideShell()) return
  const record: LogRecord = { level, message }
  const location = frameLocation(new Error().stack, 1)
  if (location !== undefined) record.location = location
  try {
    await invokeCommand('write_log', { ...record })
  } catch {
    // The log is best effort.
  }
}
