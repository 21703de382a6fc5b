// Session operations: every change goes to memory and storage together.
import { apiRequest } from '../platform'
import { authReady, clearStoredSession, memberSession, storeSession, type MemberSession } from './store'
import { isRecord } from '../record'


// Features react to the session without the core importing them: a feature
// registers its listeners at start-up.
export interface SessionListeners {
  // a sign-in, registration or QR sign-in stored a session
  signedIn?: () => void
  // the start-up profile refresh is done and a member is still signed in
  ready?: () => void
  // the member signed out
  signedOut?: () => void
}

const sessionListeners: SessionListeners[] = []

export function onSessionChange(listeners: SessionListeners): () => void {
  sessionListeners.push(listeners)
  return () => {
    const at = sessionListeners.indexOf(listeners)
    if (at >= 0) sessionListeners.splice(at, 1)
  }
}

function notify(kind: keyof SessionListeners): void {
  for (const listeners of [...sessionListeners]) {
    try {
      listeners[kind]?.()
    } catch {
      // a feature's failure does not undo the session change
    }
  }
}

export function isLoggedIn(): boolean {
  return Boolean(memberSession.value?.token)
}

export function setMemberSession(record: unknown): MemberSession | null {
  memberSession.value = storeSession(record)
  return memberSession.value
}

export function patchMemberSession(fields: Partial<MemberSession>): MemberSession | null {
  if (!memberSession.value) return null
  return setMemberSession({ ...memberSession.value, ...fields })
}

let bootstrap: Promise<void> | null = null

export function bootstrapMemberAuth(): Promise<void> {
  bootstrap ??= (async () => {
    const token = memberSession.value?.token
    if (token) {
      try {
        const profile = await apiRequest('/api/client/account/profile', 'GET')
        // A sign-in that happened meanwhile keeps its own profile.
        if (memberSession.value?.token === token) patchMemberSession({ profile: profile as MemberSession['profile'] })
      } catch {
        // A rejected token has already been cleared by the forced re-login.
      }
    }
    authReady.value = true
    if (memberSession.value?.token) notify('ready')
  })()
  return bootstrap
}

export function waitForAuthReady(): Promise<void> {
  return bootstrapMemberAuth()
}

function sessionFromData(data: unknown): MemberSession | null {
  const record = isRecord(data) ? data : {}
  const session = setMemberSession({ token: record.token, profile: record.profile, quota: record.quota })
  if (session) notify('signedIn')
  return session
}

// `signal`: aborted, the request is dropped and an answer that comes anyway is not stored.
export async function login(email: string, password: string, extra: Record<string, unknown> = {}, signal?: AbortSignal) {
  const deviceLabel = (typeof navigator === 'undefined' ? '' : navigator.userAgent).slice(0, 120)
  const data = await apiRequest('/api/client/auth/login', 'POST', { email, password, deviceLabel, ...extra }, { signal })
  signal?.throwIfAborted()
  return sessionFromData(data)
}

export function loginWithSession(data: unknown): MemberSession | null {
  return sessionFromData(data)
}

export async function register(
  email: string,
  code: string,
  password: string,
  inviteCode = '',
  agreedToTerms = false,
  signal?: AbortSignal,
) {
  const data = await apiRequest(
    '/api/client/auth/register',
    'POST',
    { email, code, password, inviteCode: inviteCode.trim(), agreedToTerms },
    { signal },
  )
  signal?.throwIfAborted()
  return sessionFromData(data)
}

export async function logout(): Promise<void> {
  try {
    await apiRequest('/api/client/auth/logout', 'POST')
  } catch {
    // signing out locally does not depend on the server
  }
  clearStoredSession()
  memberSession.value = null
  notify('signedOut')
}

export async function refreshMemberData(): Promise<MemberSession | null> {
  const token = memberSession.value?.token
  if (!token) return null
  const [profile, quota] = await Promise.all([
    apiRequest('/api/client/account/profile', 'GET'),
    apiRequest('/api/client/account/quota', 'GET'),
  ])
  // Signed out or switched account while the answers were on their way: they
  // belong to a session that no longer exists.
  if (memberSession.value?.token !== token) return memberSession.value
  return setMemberSession({ ...memberSession.value, profile, quota })
}
