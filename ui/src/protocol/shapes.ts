// Store shapes: the page's description of what a store the core publishes holds. A view takes
// its store's type from the shape (ShapeOf), and the suite checks the shape against the samples
// the core's own tests publish (client/ui/testdata/stores), so the two sides cannot drift apart.

export type Shape =
  | 'string'
  | 'number'
  | 'integer'
  | 'boolean'
  | 'null'
  /** Any JSON value: the page reads it field by field itself (stored records). */
  | 'json'
  | { readonly kind: 'array'; readonly of: Shape }
  | { readonly kind: 'record'; readonly of: Shape }
  | { readonly kind: 'nullable'; readonly of: Shape }
  | { readonly kind: 'optional'; readonly of: Shape }
  | { readonly kind: 'oneOf'; readonly values: readonly string[] }
  | { readonly kind: 'object'; readonly fields: { readonly [key: string]: Shape } }

/** A list of values of one shape. */
export const arrayOf = <S extends Shape>(of: S) => ({ kind: 'array', of }) as const
/** An object keyed by identifiers, every value of one shape. */
export const recordOf = <S extends Shape>(of: S) => ({ kind: 'record', of }) as const
/** The shape, or null. */
export const nullable = <S extends Shape>(of: S) => ({ kind: 'nullable', of }) as const
/** A field that may be absent (only inside `object`). */
export const optional = <S extends Shape>(of: S) => ({ kind: 'optional', of }) as const
/** One of the given words. */
export const oneOf = <const V extends readonly string[]>(...values: V) =>
  ({ kind: 'oneOf', values }) as const
/** An object with exactly these fields. */
export const object = <const F extends { readonly [key: string]: Shape }>(fields: F) =>
  ({ kind: 'object', fields }) as const

interface Primitives {
  string: string
  number: number
  integer: number
  boolean: boolean
  null: null
  json: unknown
}

type OptionalKeys<F> = {
  [K in keyof F]: F[K] extends { kind: 'optional' } ? K : never
}[keyof F]
type RequiredKeys<F> = Exclude<keyof F, OptionalKeys<F>>
type Unwrap<S> = S extends { kind: 'optional'; of: infer T } ? T : S
type ObjectOf<F> = { [K in RequiredKeys<F>]: ShapeOf<F[K]> } & {
  [K in OptionalKeys<F>]?: ShapeOf<Unwrap<F[K]>>
}

/** The TypeScript type of values of shape S. */
export type ShapeOf<S> = S extends keyof Primitives
  ? Primitives[S]
  : S extends { kind: 'array'; of: infer T }
    ? ShapeOf<T>[]
    : S extends { kind: 'record'; of: infer T }
      ? Record<string, ShapeOf<T>>
      : S extends { kind: 'nullable'; of: infer T }
        ? ShapeOf<T> | null
        : S extends { kind: 'oneOf'; values: readonly (infer V)[] }
          ? V
          : S extends { kind: 'object'; fields: infer F }
            ? ObjectOf<F>
            : never

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const describe = (value: unknown) =>
  value === null ? 'null' : Array.isArray(value) ? 'an array' : `a ${typeof value}`

/** Where `value` does not fit `shape`, one line per problem ("$.pings: ..."); empty when it fits. */
export function shapeProblems(value: unknown, shape: Shape, path = '$'): string[] {
  if (shape === 'json') return []
  if (typeof shape === 'string') {
    const fits =
      shape === 'null'
        ? value === null
        : shape === 'integer'
          ? Number.isInteger(value)
          : typeof value === shape
    return fits ? [] : [`${path}: expected ${shape}, got ${describe(value)}`]
  }
  switch (shape.kind) {
    case 'nullable':
      return value === null ? [] : shapeProblems(value, shape.of, path)
    case 'optional':
      return value === undefined ? [] : shapeProblems(value, shape.of, path)
    case 'oneOf':
      return typeof value === 'string' && shape.values.includes(value)
        ? []
        : [`${path}: expected one of ${shape.values.join(', ')}, got ${JSON.stringify(value)}`]
    case 'array':
      if (!Array.isArray(value)) return [`${path}: expected an array, got ${describe(value)}`]
      return value.flatMap((item, i) => shapeProblems(item, shape.of, `${path}[${i}]`))
    case 'record':
      if (!isObject(value)) return [`${path}: expected an object, got ${describe(value)}`]
      return Object.entries(value).flatMap(([key, item]) =>
        shapeProblems(item, shape.of, `${path}.${key}`),
      )
    case 'object': {
      if (!isObject(value)) return [`${path}: expected an object, got ${describe(value)}`]
      const unknown = Object.keys(value)
        .filter((key) => !(key in shape.fields))
        .map((key) => `${path}.${key}: not in the page's shape`)
      const fields = Object.entries(shape.fields).flatMap(([key, field]) =>
        key in value || (typeof field === 'object' && field.kind === 'optional')
          ? shapeProblems(value[key], field, `${path}.${key}`)
          : [`${path}.${key}: missing`],
      )
      return [...unknown, ...fields]
    }
  }
}
