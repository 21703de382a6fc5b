// The app in chromium. The page keeps its own origin (http://127.0.0.1:1420,
// which the platform grants) and its built-in platform address; both are answered
// here: the built files from web/dist, the platform calls by the dev server on its
// free port. So several runs can share the machine.
import { existsSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, type Browser, type Locator, type Page } from 'playwright-core'

export const APP_ORIGIN = 'http://127.0.0.1:1420'
const BUILT_PLATFORM = 'http://127.0.0.1:8030'
const dist = fileURLToPath(new URL('../dist', import.meta.url))

export function launchChromium(): Promise<Browser> {
  const root = typeof process.getuid === 'function' && process.getuid() === 0
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: root ? ['--no-sandbox'] : [] })
}

export interface App {
  page: Page
  // The dev server's answer to each captcha picture shown, by picture.
  captchaIds: Map<string, string>
  tickets: string[]
  close(): Promise<void>
}

export async function openApp(browser: Browser, platformUrl: string): Promise<App> {
  const context = await browser.newContext({ locale: 'zh-CN' })
  const captchaIds = new Map<string, string>()
  const tickets: string[] = []
  await context.route(`${APP_ORIGIN}/**`, async (route) => {
    const { pathname } = new URL(route.request().url())
    let file = join(dist, decodeURIComponent(pathname))
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, 'index.html')
    await route.fulfill({ path: file })
  })
  await context.route(`${BUILT_PLATFORM}/**`, async (route) => {
    const url = new URL(route.request().url())
    const response = await route.fetch({ url: platformUrl + url.pathname + url.search })
    if (url.pathname === '/api/client/auth/captcha' || url.pathname.endsWith('/qr-login/create')) {
      const data = (await response.json())?.data ?? {}
      if (data.captchaId) captchaIds.set(data.imageBase64, data.captchaId)
      if (data.ticket) tickets.push(data.ticket)
    }
    await route.fulfill({ response })
  })
  const page = await context.newPage()
  return { page, captchaIds, tickets, close: () => context.close() }
}

export async function dev<T = Record<string, unknown>>(platformUrl: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(platformUrl + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const envelope = (await response.json()) as { code: number; msg: string; data: T }
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.msg}`)
  return envelope.data
}

// Types the answer of the captcha shown in `form`.
export async function solveCaptcha(app: App, platformUrl: string, form: Locator): Promise<void> {
  const picture = form.locator('img[alt="captcha"]')
  let id: string | undefined
  for (let i = 0; i < 50 && !id; i++) {
    const src = await picture.getAttribute('src', { timeout: 10_000 })
    id = src ? app.captchaIds.get(src) : undefined
    if (!id) await app.page.waitForTimeout(100)
  }
  if (!id) throw new Error('no captcha shown')
  const { answer } = await dev<{ answer: string }>(platformUrl, `/__dev/captcha-answer?captchaId=${encodeURIComponent(id)}`)
  await form.getByPlaceholder('请输入图形验证码').fill(answer)
}

export async function lastCode(platformUrl: string, email: string): Promise<string> {
  const { code } = await dev<{ code: string }>(platformUrl, `/__dev/last-code?email=${encodeURIComponent(email)}`)
  return code
}
