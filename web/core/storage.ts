// Web view storage. A missing, blocked or unreadable value reads as empty; a
// write says whether it was stored, for the callers that must tell the member.
import { readonly, ref } from 'vue'

export type StorageArea = 'local' | 'session'

function area(kind: StorageArea): Storage | null {
  try {
    return kind === 'session' ? window.sessionStorage : window.localStorage
  } catch {
    return null
  }
}

// An empty key (a member's list while signed out) is never stored.
export function readStored(key: string, kind: StorageArea = 'local'): string {
  if (!key) return ''
  try {
    return area(kind)?.getItem(key) ?? ''
  } catch {
    return ''
  }
}

export function writeStored(key: string, value: string, kind: StorageArea = 'local'): boolean {
  if (!key) return false
  try {
    const storage = area(kind)
    storage?.setItem(key, value)
    return Boolean(storage)
  } catch {
    // full or blocked storage
    return false
  }
}

export function removeStored(key: string, kind: StorageArea = 'local'): void {
  if (!key) return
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

export function writeStoredJson(key: string, value: unknown, kind: StorageArea = 'local'): boolean {
  return writeStored(key, JSON.stringify(value), kind)
}

// Lists that belong to a member (conversations, histories, characters,
// favourites) are kept under the key, ":" and the member's profile id, so that
// the next member on this machine sees none of them. Signed out there is no
// such key: those lists read as empty and are not written.

const member = ref('')
export const storageMember = readonly(member)

// Values stored before lists were kept apart belong to the first member seen
// since: marked once, each value handed over when that member first uses it.
export const UNSCOPED_OWNER_KEY = 'qel.desktop.unscoped-owner.v1'

export function setStorageMember(id: string): void {
  if (id && !readStored(UNSCOPED_OWNER_KEY)) writeStored(UNSCOPED_OWNER_KEY, id)
  member.value = id
}

export function memberKey(key: string, owner: string = member.value): string {
  if (!owner) return ''
  const scoped = `${key}:${owner}`
  if (readStored(UNSCOPED_OWNER_KEY) === owner) handOver(key, scoped)
  return scoped
}

function handOver(key: string, scoped: string): void {
  const value = readStored(key)
  if (!value || readStored(scoped)) return
  // A full store may not hold the value twice: free the old copy first, and
  // put it back should the move still fail.
  if (!writeStored(scoped, value)) {
    removeStored(key)
    if (!writeStored(scoped, value)) return void writeStored(key, value)
  }
  removeStored(key)
}
