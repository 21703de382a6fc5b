// Web view storage. A missing, blocked or unreadable value reads as empty and a
// failed write is dropped: stored state is a convenience, never a reason to fail.

export type StorageArea = 'local' | 'session'

function area(kind: StorageArea): Storage | null {
  try {
    return kind === 'session' ? window.sessionStorage : window.localStorage
  } catch {
    return null
  }
}

export function readStored(key: string, kind: StorageArea = 'local'): string {
  try {
    return area(kind)?.getItem(key) ?? ''
  } catch {
    return ''
  }
}

export function writeStored(key: string, value: string, kind: StorageArea = 'local'): void {
  try {
    area(kind)?.setItem(key, value)
  } catch {
    // full or blocked storage
  }
}

export function removeStored(key: string, kind: StorageArea = 'local'): void {
  try {
    area(kind)?.removeItem(key)
  } catch {
    // blocked storage
  }
}

// The parsed JSON value, or undefined when missing or unparsable.
export function readStoredJson(key: string, kind: StorageArea = 'local'): unknown {
  const text = readStored(key, kind)
  if (!text) return undefined
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

export function writeStoredJson(key: string, value: unknown, kind: StorageArea = 'local'): void {
  writeStored(key, JSON.stringify(value), kind)
}
