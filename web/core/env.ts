// Where the platform server and the local live-agent are, which token requests
// carry, and the member session as stored in the web view.
import { ref, watch } from 'vue'
import { isRecord } from './record'
import { readStoredJson, removeStored, setStorageMember, writeStoredJson } from './storage'

export type AppEnv = 'local' | 'dev' | 'prod'

export function resolveAppEnv(value: unknown): AppEnv {
  const name = String(value ?? '').trim().toLowerCase()
  if (name === 'local') return 'local'
  if (name === 'dev' || name === 'development') return 'dev'
  // prod, production, cloud and anything unknown, the empty value included
  return 'prod'
}

export const appEnv: AppEnv = resolveAppEnv(import.meta.env.VITE_QEL_ENV)

const LOCAL_PLATFORM_BASE = 'http://127.0.0.1:8030'

export const platformBase: string = appEnv === 'local' ? LOCAL_PLATFORM_BASE : __PLATFORM_BASE__

// Release check, download page and share texts point here; the local build's stand-in serves them too.
export const publicSiteBase: string = appEnv === 'local' ? LOCAL_PLATFORM_BASE : __PUBLIC_SITE__

export const PLATFORM_NOT_CONFIGURED = '在线服务地址未配置'

export function platformUrl(path: string): string {
  if (!platformBase) throw new Error(PLATFORM_NOT_CONFIGURED)
  return platformBase + path
}

// Agent configuration

export const AGENT_CONFIG_KEY = 'qel.desktop.agent-config.v1'
export const DEFAULT_LOCAL_AGENT_BASE = 'http://127.0.0.1:8020'

export interface AgentConfig {
  localAgentBase: string
  onlineAgentToken: string
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

export function normalizeAgentConfig(value: unknown): AgentConfig {
  const record = isRecord(value) ? value : {}
  const base = text(record.localAgentBase).replace(/\/+$/, '')
  return {
    localAgentBase: base || DEFAULT_LOCAL_AGENT_BASE,
    onlineAgentToken: text(record.onlineAgentToken),
  }
}

export function loadAgentConfig(): AgentConfig {
  return normalizeAgentConfig(readStoredJson(AGENT_CONFIG_KEY))
}

export function saveAgentConfig(config: Partial<AgentConfig>): AgentConfig {
  const normalized = normalizeAgentConfig(config)
  writeStoredJson(AGENT_CONFIG_KEY, normalized)
  return normalized
}

export function localAgentUrl(path: string): string {
  return loadAgentConfig().localAgentBase + path
}

// Member session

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
