// The member session as stored in the web view and held in memory, and the
// token that requests carry.
import { ref, watch } from 'vue'
import { isRecord } from '../record'
import { readStoredJson, removeStored, setStorageMember, writeStoredJson } from '../storage'
import { loadAgentConfig } from './agentConfig'

export const MEMBER_SESSION_KEY = 'qel.desktop.member-session.v1'

export interface MemberProfile {
  id?: string | number
  nickname?: string
  avatar?: string
  [field: string]: unknown
}

export type MemberQuota = Record<string, unknown>

export interface MemberSession {
  token: string
  profile: MemberProfile | null
  quota: MemberQuota | null
}

function hasToken(value: unknown): value is { token: string } {
  return isRecord(value) && typeof value.token === 'string' && value.token !== ''
}

function asSession(record: { token: string; profile?: unknown; quota?: unknown }): MemberSession {
  return {
    token: record.token,
    profile: isRecord(record.profile) ? (record.profile as MemberProfile) : null,
    quota: isRecord(record.quota) ? record.quota : null,
  }
}

// A stored value without a token counts as no session but is left in place.
export function loadStoredSession(): MemberSession | null {
  const stored = readStoredJson(MEMBER_SESSION_KEY)
  return hasToken(stored) ? asSession(stored) : null
}

export function storeSession(record: unknown): MemberSession | null {
  if (!hasToken(record)) {
    clearStoredSession()
    return null
  }
  const session = asSession(record)
  writeStoredJson(MEMBER_SESSION_KEY, session)
  return session
}

export function clearStoredSession(): void {
  removeStored(MEMBER_SESSION_KEY)
}

// The in-memory session lives here so that the request helper can read the
// token without importing the session operations that are built on it.
export const memberSession = ref<MemberSession | null>(loadStoredSession())
export const authReady = ref(false)

// The member's own lists follow the signed-in profile, at once, before any
// reader of the new session runs.
watch(
  () => {
    const id = memberSession.value?.profile?.id
    return memberSession.value?.token && id !== undefined && id !== null ? String(id) : ''
  },
  setStorageMember,
  { immediate: true, flush: 'sync' },
)

export function memberToken(): string {
  return memberSession.value?.token ?? ''
}

export function currentApiToken(): string {
  return memberToken() || loadAgentConfig().onlineAgentToken
}
