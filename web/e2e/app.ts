// Helpers of the sign-in tests: the dev platform server's dev-only endpoints and
// the captcha pictures a page was given.
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core'

export const APP = 'http://127.0.0.1:1420'
export const PLATFORM = 'http://127.0.0.1:8030'

export async function dev<T = Record<string, unknown>>(path: string, body?: unknown): Promise<T> {
  const response = await fetch(PLATFORM + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const envelope = (await response.json()) as { code: number; msg: string; data: T }
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.msg}`)
  return envelope.data
}

export interface Watched {
  // captcha id by picture, and the QR tickets made, in order
  captchaIds: Map<string, string>
  tickets: string[]
}

export function watchPlatform(page: Page): Watched {
  const watched: Watched = { captchaIds: new Map(), tickets: [] }
  page.on('response', async (response) => {
    const path = new URL(response.url()).pathname
    if (path !== '/api/client/auth/captcha' && !path.endsWith('/qr-login/create')) return
    if (response.request().method() === 'OPTIONS') return
    const data = ((await response.json().catch(() => null)) ?? {}).data ?? {}
    if (data.captchaId) watched.captchaIds.set(data.imageBase64, data.captchaId)
    if (data.ticket) watched.tickets.push(data.ticket)
  })
  return watched
}

// Types the answer of the captcha shown in `form`.
export async function solveCaptcha(page: Page, watched: Watched, form: Locator): Promise<void> {
  const picture = form.locator('img[alt="captcha"]')
  let id: string | undefined
  for (let i = 0; i < 50 && !id; i++) {
    const src = await picture.getAttribute('src', { timeout: 10_000 })
    id = src ? watched.captchaIds.get(src) : undefined
    if (!id) await page.waitForTimeout(100)
  }
  if (!id) throw new Error('no captcha shown')
  const { answer } = await dev<{ answer: string }>(`/__dev/captcha-answer?captchaId=${encodeURIComponent(id)}`)
  await form.getByPlaceholder('请输入图形验证码').fill(answer)
}

export async function lastCode(email: string): Promise<string> {
  const { code } = await dev<{ code: string }>(`/__dev/last-code?email=${encodeURIComponent(email)}`)
  return code
}

// The demo member has a complete profile but no WeChat binding: a test that is not about the
// binding invitation dismisses it, as "稍后再说" would, so that its dialog covers nothing.
export const BIND_PROMPT_DISMISSED = 'qel-desktop:wechat-mp-bind-dismissed'

// Storage entries that set both member prompts aside for a fresh member as well.
export function promptsSetAside(profile: unknown): Record<string, string> {
  const id = (profile as { id?: unknown } | null)?.id
  const now = String(Date.now())
  return { [BIND_PROMPT_DISMISSED]: now, ...(id !== undefined ? { [`qel-desktop:profile-setup-dismissed:${id}`]: now } : {}) }
}

// A context whose storage holds the given session, both member prompts set aside and any
// further entries, before any page script runs.
export async function contextWithSession(
  browser: Browser,
  session: unknown,
  entries: Record<string, string> = {},
): Promise<BrowserContext> {
  const context = await browser.newContext()
  const seeded = {
    'qel.desktop.member-session.v1': JSON.stringify(session),
    ...promptsSetAside((session as { profile?: unknown } | null)?.profile),
    ...entries,
  }
  await context.addInitScript((seeded) => {
    if (!sessionStorage.getItem('seeded')) {
      for (const [key, value] of Object.entries(seeded)) localStorage.setItem(key, value)
      sessionStorage.setItem('seeded', '1')
    }
  }, seeded)
  return context
}

// A list the signed-in member keeps for themself: stored under the key, ":" and the profile id.
export function memberStored<T = unknown>(page: Page, key: string): Promise<T | null> {
  return page.evaluate((key) => {
    const id = JSON.parse(localStorage.getItem('qel.desktop.member-session.v1') ?? '{}').profile?.id
    return JSON.parse(localStorage.getItem(`${key}:${id}`) ?? 'null')
  }, key)
}

// The demo member's session, signed in on the dev platform server.
export async function demoSession(demo: { email: string; password: string }) {
  const response = await fetch(`${PLATFORM}/api/client/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ...demo, deviceLabel: 'e2e' }),
  })
  const { code, msg, data } = await response.json()
  if (code !== 200) throw new Error(`demo sign-in: ${msg}`)
  return { token: data.token, profile: data.profile, quota: data.quota }
}
