// The remembered sign-in: the e-mail in the page's storage, the password only in
// the operating system's store for the current user (through the desktop host).
// Without that store (preview mode, no keyring) only the e-mail is remembered.
import { invoke, isDesktopShell } from '@/core/desktop'
import { isRecord } from '@/core/record'
import { readStored, readStoredJson, removeStored, writeStoredJson } from '@/core/storage'

export const REMEMBERED_LOGIN_KEY = 'qel-desktop:remembered-login'
// "记住密码" ticked, but no unlocked secret store took the password.
export const ONLY_EMAIL_REMEMBERED = '系统密钥环不可用，仅记住了邮箱'

export interface RememberedLogin {
  email: string
  password: string
}

// What the page's storage holds; `password` only in records of older versions.
interface StoredRecord {
  email: string
  passwordProtected?: boolean
  password?: unknown
}

// undefined: a record that cannot be read.
function readRecord(): StoredRecord | null | undefined {
  if (!readStored(REMEMBERED_LOGIN_KEY)) return null
  const value = readStoredJson(REMEMBERED_LOGIN_KEY)
  if (isRecord(value) && typeof value.email === 'string' && value.email.trim() !== '') return value as unknown as StoredRecord
  return undefined
}

// Hands the password to the OS store (null forgets it); false when that is not possible.
async function hostSave(email: string, password: string | null): Promise<boolean> {
  if (!isDesktopShell()) return false
  try {
    await invoke('remembered_password_save', { email, password })
    return true
  } catch {
    return false
  }
}

// Whether the password is kept.
async function storeRecord(email: string, password: string): Promise<boolean> {
  const saved = password !== '' && (await hostSave(email, password))
  writeStoredJson(REMEMBERED_LOGIN_KEY, saved ? { email, passwordProtected: true } : { email })
  return saved
}

// The remembered sign-in, or null. An unreadable record is removed; a record
// with a plain password is rewritten without it.
export async function loadRememberedLogin(): Promise<RememberedLogin | null> {
  const record = readRecord()
  if (record === undefined) {
    removeStored(REMEMBERED_LOGIN_KEY)
    return null
  }
  if (record === null) return null
  const email = record.email.trim()
  if ('password' in record) {
    const password = typeof record.password === 'string' ? record.password : ''
    await storeRecord(email, password)
    return { email, password }
  }
  let password = ''
  if (record.passwordProtected && isDesktopShell()) {
    try {
      password = (await invoke<string | null>('remembered_password_load', { email })) ?? ''
    } catch {
      password = ''
    }
  }
  return { email, password }
}

// False when a password was given but only the e-mail could be remembered.
export async function saveRememberedLogin(email: string, password: string): Promise<boolean> {
  const previous = readRecord()
  if (previous?.passwordProtected && (previous.email.trim() !== email || password === '')) {
    await hostSave(previous.email.trim(), null)
  }
  return (await storeRecord(email, password)) || password === ''
}

export async function clearRememberedLogin(): Promise<void> {
  const previous = readRecord()
  if (previous?.passwordProtected) await hostSave(previous.email.trim(), null)
  removeStored(REMEMBERED_LOGIN_KEY)
}
