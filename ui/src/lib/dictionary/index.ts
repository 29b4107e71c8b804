// Objects keyed by outside data (gateway JSON, form field names) have no prototype, so a key such
// as "__proto__" or "constructor" is an ordinary entry and never reaches Object.prototype.

export type Dictionary<T> = Record<string, T>;

export function dictionary<T>(entries: Iterable<readonly [string, T]> = []): Dictionary<T> {
  const result = Object.create(null) as Dictionary<T>;
  for (const [key, value] of entries) result[key] = value;
  return result;
}

/** Own entries only: inherited members never answer a lookup. */
export function lookup<T>(table: Readonly<Record<string, T>>, key: string | undefined): T | undefined {
  return key !== undefined && Object.hasOwn(table, key) ? table[key] : undefined;
}
