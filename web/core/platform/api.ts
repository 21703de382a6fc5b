// The one way to the platform server: address, token, envelope, and the forced
// re-login when the server no longer accepts the member's token.
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { START_LOCATION, type RouteLocationNormalized, type Router } from 'vue-router'
import { clearStoredSession, currentApiToken, memberSession } from '../session/store'
import { platformUrl } from './endpoints'
import { isRecord } from '../record'
import { isAt, places } from '../shell/places'

export class ApiError extends Error {
  code: number

  constructor(message: string, code = 500) {
    super(message)
    this.name = 'ApiError'
    this.code = code
  }
}

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'DELETE'

export const SESSION_EXPIRED_MESSAGE = '登录已失效，请重新登录'

const EXPIRY_PHRASES = ['请先登录', '有效 token', '登录已失效', 'token 无效', 'refresh token 已过期', '请重新登录', '未登录']

function bearerHeader(): Record<string, string> {
  const token = currentApiToken()
  return token ? { Authorization: `Bearer ${token}` } : {}
}

export function authHeaders(): Record<string, string> {
  return { 'Content-Type': 'application/json', ...bearerHeader() }
}

export async function readJsonBody(response: Response): Promise<unknown> {
  try {
    const text = await response.text()
    return text.trim() ? JSON.parse(text) : {}
  } catch {
    return {}
  }
}

function nonEmptyText(value: unknown): string {
  return typeof value === 'string' && value !== '' ? value : ''
}

function numericCode(value: unknown): number | undefined {
  if (value === null || value === undefined || value === '') return undefined
  const n = Number(value)
  return Number.isFinite(n) ? n : undefined
}

export function responseError(body: unknown, status: number): ApiError {
  const record = isRecord(body) ? body : {}
  const code = numericCode(record.code) ?? (status || 500)
  const message = nonEmptyText(record.msg) || nonEmptyText(record.message) || `请求失败 (HTTP ${status})`
  return new ApiError(message, code)
}

export function unwrapEnvelope<T = unknown>(body: unknown): T {
  if (!isRecord(body) || body.code === null || body.code === undefined) return body as T
  const code = Number(body.code)
  if (code >= 200 && code <= 299) return body.data as T
  const message = nonEmptyText(body.msg) || `request failed (code=${String(body.code)})`
  throw new ApiError(message, Number.isFinite(code) ? code : 500)
}

export function isSessionExpiredError(code: unknown, message: unknown): boolean {
  if (code === 401) return true
  const text = typeof message === 'string' ? message.toLowerCase() : ''
  return EXPIRY_PHRASES.some((phrase) => text.includes(phrase))
}

export async function checkSessionExpiry(error: unknown): Promise<void> {
  if (!isRecord(error)) return
  const { code, message } = error as { code?: unknown; message?: unknown }
  if (isSessionExpiredError(code, message)) {
    await forceRelogin(nonEmptyText(message) || SESSION_EXPIRED_MESSAGE)
  }
}

export async function unwrapResponse<T = unknown>(response: Response): Promise<T> {
  const body = await readJsonBody(response)
  if (response.status === 401 || (isRecord(body) && numericCode(body.code) === 401)) {
    const error = responseError(body, 401)
    await checkSessionExpiry(error)
    throw error
  }
  try {
    return unwrapEnvelope<T>(body)
  } catch (error) {
    if (error instanceof ApiError && isSessionExpiredError(error.code, error.message)) {
      await checkSessionExpiry(error)
    }
    throw error
  }
}

// Forced re-login. The router registers itself here (it imports this module,
// so this module cannot import it).

let reloginRouter: Router | null = null
let reloginRunning = false
// Where the navigation under way is going, if any.
let pendingTarget: RouteLocationNormalized | null = null

// Call before adding guards that wait: the pending target is known from the first step.
export function setReloginRouter(router: Router | null): void {
  reloginRouter = router
  pendingTarget = null
  router?.beforeEach((to) => {
    pendingTarget = to
  })
  router?.afterEach((to) => {
    if (pendingTarget === to) pendingTarget = null
  })
}

export async function forceRelogin(message = SESSION_EXPIRED_MESSAGE): Promise<void> {
  // Several requests failing together warn and redirect once.
  if (reloginRunning) return
  reloginRunning = true
  try {
    clearStoredSession()
    memberSession.value = null
    const router = reloginRouter
    const current = router?.currentRoute.value
    // On the sign-in page, or on the way to it (the first navigation of a start at
    // /login has not settled yet), the member is already where a warning would send them.
    if (!router || !current || isAt(current, places.signIn) || (pendingTarget && isAt(pendingTarget, places.signIn))) return
    ElMessage.warning(message)
    // Before the first navigation has settled, its own guard sends the member
    // to sign-in with the right target.
    if (current === START_LOCATION) return
    await router.replace({ path: places.signIn, query: { redirect: current.fullPath } })
  } finally {
    reloginRunning = false
  }
}

// Requests

export const NETWORK_ERROR_MESSAGE = '网络连接失败，请检查网络后重试'

// The web view words a failed connection in English ("Load failed", "Failed to fetch");
// the member gets one Chinese text, the original stays as the cause.
export async function send(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init)
  } catch (error) {
    if (error instanceof DOMException && error.name === 'AbortError') throw error
    throw new Error(NETWORK_ERROR_MESSAGE, { cause: error })
  }
}

function withQuery(url: string, data: unknown): string {
  if (!isRecord(data)) return url
  const params = new URLSearchParams()
  for (const [key, value] of Object.entries(data)) {
    if (value !== null && value !== undefined) params.append(key, String(value))
  }
  const query = params.toString()
  if (!query) return url
  return url + (url.includes('?') ? '&' : '?') + query
}

export interface RequestOptions {
  // Aborting drops the request; an answer that arrives anyway is not returned.
  signal?: AbortSignal
}

export async function apiRequest<T = unknown>(
  path: string,
  method: HttpMethod = 'GET',
  data?: unknown,
  options: RequestOptions = {},
): Promise<T> {
  let url = platformUrl(path)
  const init: RequestInit = { method, headers: authHeaders(), signal: options.signal }
  if (method === 'GET') url = withQuery(url, data)
  else if ((method === 'POST' || method === 'PUT') && data !== undefined) init.body = JSON.stringify(data)
  const response = await send(url, init)
  const result = await unwrapResponse<T>(response)
  options.signal?.throwIfAborted()
  return result
}

export async function apiUpload<T = unknown>(
  path: string,
  file: Blob,
  fields: Record<string, string | Blob> = {},
): Promise<T> {
  const url = platformUrl(path)
  const form = new FormData()
  form.append('file', file)
  for (const [key, value] of Object.entries(fields)) form.append(key, value)
  // No Content-Type: the form sets its own with the boundary.
  const response = await send(url, { method: 'POST', headers: bearerHeader(), body: form })
  return unwrapResponse<T>(response)
}

// Public site configuration

export interface LegalSection {
  title?: string
  paragraphs?: string[]
  [field: string]: unknown
}

export interface LegalDocument {
  title: string
  intro: string
  updatedAt: string
  sections?: LegalSection[]
  [field: string]: unknown
}

export type SiteConfig = Record<string, unknown> & {
  legal?: Record<string, unknown>
}

let siteConfig: Promise<SiteConfig> | null = null

export function loadSiteConfig(force = false): Promise<SiteConfig> {
  if (!siteConfig || force) {
    const request = apiRequest<unknown>('/api/portal/site', 'GET').then((answer) =>
      isRecord(answer) ? (answer as SiteConfig) : {},
    )
    siteConfig = request
    // A failed load is not kept: the next call asks again.
    request.catch(() => {
      if (siteConfig === request) siteConfig = null
    })
  }
  return siteConfig
}

export async function loadLegalDocument(kind: string): Promise<LegalDocument> {
  const config = await loadSiteConfig()
  const entry = isRecord(config.legal) ? config.legal[kind] : undefined
  if (isRecord(entry)) return entry as LegalDocument
  return { title: kind === 'terms' ? '用户服务协议' : '隐私政策', intro: '', updatedAt: '' }
}
