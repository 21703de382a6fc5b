// The member prompts and the about panel in the browser, against the dev platform server.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { APP, dev, PLATFORM } from './app'

const SESSION_KEY = 'qel.desktop.member-session.v1'
let browser: Browser

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
})
afterAll(async () => {
  await dev('/__dev/release', { record: null })
  await browser?.close()
})

async function post(path: string, body: unknown, token = '') {
  const response = await fetch(PLATFORM + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  })
  const envelope = await response.json()
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.msg}`)
  return envelope.data
}

// A member of its own, registered without nickname or avatar.
async function newMember(): Promise<{ email: string; session: { token: string; profile: { id: number }; quota: unknown } }> {
  const email = `prompts-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.com`
  await post('/api/client/auth/register/send-code', { email })
  const { code } = await dev<{ code: string }>(`/__dev/last-code?email=${encodeURIComponent(email)}`)
  const data = await post('/api/client/auth/register', { email, code, password: 'Secret123', agreedToTerms: true })
  return { email, session: { token: data.token, profile: data.profile, quota: data.quota } }
}

// A page whose storage holds the session (and further entries) before any page script runs.
async function pageWith(
  session: { profile: { id: number } },
  stored: Record<string, string> = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext()
  await context.addInitScript(
    (entries) => {
      if (!sessionStorage.getItem('seeded')) {
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value)
        sessionStorage.setItem('seeded', '1')
      }
    },
    { [SESSION_KEY]: JSON.stringify(session), ...stored },
  )
  return { context, page: await context.newPage() }
}

const quietProfile = (session: { profile: { id: number } }) => ({
  [`qel-desktop:profile-setup-dismissed:${session.profile.id}`]: String(Date.now()),
})

// A 2×2 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
)

describe('profile and binding prompts', () => {
  it('asks a new member for the profile, then invites the binding, which a dev scan completes', async () => {
    const { session } = await newMember()
    const { context, page } = await pageWith(session)
    const tickets: string[] = []
    page.on('response', async (r) => {
      if (r.url().endsWith('/wechat-mp/bind/create') && r.request().method() === 'POST')
        tickets.push((await r.json()).data.ticket)
    })
    await page.goto(`${APP}/chat`)
    const profile = page.locator('.el-dialog', { hasText: '完善个人资料' })
    await expect.poll(() => profile.isVisible()).toBe(true)
    expect(await profile.textContent()).toContain('待完善：昵称、头像')

    await profile.getByPlaceholder('请输入昵称').fill('新会员')
    await profile.locator('input[type=file]').setInputFiles({ name: 'a.png', mimeType: 'image/png', buffer: PNG })
    await expect.poll(() => page.locator('.el-message').last().textContent()).toContain('头像已上传，请点击保存并继续')
    expect(await profile.locator('img[alt="头像预览"]').getAttribute('src')).toMatch(/^http:\/\/127\.0\.0\.1:8030\/media\//)
    await profile.getByRole('button', { name: '保存并继续' }).click()
    await expect.poll(() => page.locator('.el-message', { hasText: '资料已完善' }).count()).toBeGreaterThan(0)
    await expect.poll(() => profile.isVisible()).toBe(false)

    // the binding prompt follows at the next route change
    await page.goto(`${APP}/image`)
    const bind = page.locator('.el-dialog', { hasText: '绑定微信服务号' })
    await expect.poll(() => bind.isVisible()).toBe(true)
    await bind.getByRole('button', { name: '立即绑定' }).click()
    await expect.poll(() => bind.locator('.status').textContent()).toBe('等待微信扫码确认')
    expect(await bind.locator('img[alt="微信服务号绑定二维码"]').getAttribute('src')).toMatch(/^data:image\/png/)
    await dev('/__dev/wechat-bind', { ticket: tickets.at(-1) })
    await expect.poll(() => page.locator('.el-message', { hasText: '微信服务号绑定成功' }).count(), { timeout: 10_000 }).toBeGreaterThan(0)
    await expect.poll(() => bind.isVisible()).toBe(false)

    // the account centre, reached without a reload, knows of the binding too
    await page.getByRole('link', { name: '设置', exact: true }).click()
    await page.locator('.wechat-tag', { hasText: '微信已绑定' }).waitFor()
    expect(await page.getByRole('button', { name: '绑定微信', exact: true }).count()).toBe(0)
    await context.close()
  })
})

describe('system notices', () => {
  it('shows unread popup notices one after the other, with their markup made inert', async () => {
    const { email, session } = await newMember()
    const marker = `e2e-${Date.now()}`
    await dev('/__dev/notices', {
      title: '系统维护通知',
      audience: email,
      contentHtml: `<p>今晚<strong>维护</strong></p><img src="x" onerror="window.__pwned='${marker}'"><script>window.__pwned='${marker}'</script><a href="javascript:window.__pwned=1">点我</a>`,
    })
    await dev('/__dev/notices', { title: '静默公告', audience: email, popup: false })
    await dev('/__dev/notices', { title: '新功能上线', audience: email, content: '<em>短剧</em>已上线' })
    // the profile prompt is not what this test looks at
    const { context, page } = await pageWith(session, quietProfile(session))
    await page.goto(`${APP}/chat`)
    const card = page.locator('.notice-card')
    await expect.poll(() => card.locator('.notice-title').textContent()).toBe('系统维护通知')
    expect(await card.locator('.notice-body strong').textContent()).toBe('维护')
    expect(await card.locator('.notice-body script, .notice-body [onerror]').count()).toBe(0)
    expect(await card.locator('.notice-body a').getAttribute('href')).toBeNull()
    expect(await page.evaluate(() => (window as { __pwned?: unknown }).__pwned)).toBeUndefined()

    await card.getByRole('button', { name: '我知道了' }).click()
    await expect.poll(() => card.locator('.notice-title').textContent()).toBe('新功能上线')
    expect(await card.locator('.notice-body em').textContent()).toBe('短剧')
    await card.getByRole('button', { name: '我知道了' }).click()
    await expect.poll(() => card.count()).toBe(0)

    // read marks reached the server: a reload shows nothing
    await page.reload()
    await page.waitForTimeout(800)
    expect(await card.count()).toBe(0)
    await context.close()
  })

  it('shows an unread notice after an e-mail sign-in, once the sign-in page is left', async () => {
    const { email, session } = await newMember()
    await dev('/__dev/notices', { title: '登录后的通知', audience: email, content: '欢迎' })
    // signed out: the session is made by the sign-in page
    const { context, page } = await pageWith(session, { ...quietProfile(session), [SESSION_KEY]: '' })
    await page.goto(`${APP}/login`)
    await page.getByRole('tab', { name: '邮箱登录' }).click()
    const form = page.locator('form.el-form:visible')
    await form.getByPlaceholder('请输入邮箱').fill(email)
    await form.getByPlaceholder('请输入密码').fill('Secret123')
    await form.getByRole('button', { name: '登录' }).click()
    await page.waitForURL(`${APP}/chat`)
    await expect.poll(() => page.locator('.notice-card .notice-title').textContent()).toBe('登录后的通知')
    await context.close()
  })
})

describe('about panel', () => {
  it('checks the published release, shows the badge and the dot, and offers the download page', async () => {
    await dev('/__dev/release', { record: { version: '1.2.0', changelogLines: ['桌面端体验优化'], updatedAt: '2026-12-20' } })
    const { session } = await newMember()
    const { context, page } = await pageWith(session, quietProfile(session))
    await page.goto(`${APP}/settings?panel=about`)
    await expect.poll(() => page.locator('.latest-version').textContent()).toBe('v1.2.0')
    expect(await page.locator('.current-version').textContent()).toBe('v1.1.0')
    expect(await page.locator('.side-nav .update-badge').count()).toBe(1)
    expect(await page.locator('.update-dot[aria-label="有新版本"]').count()).toBe(1)
    expect(await page.locator('.about-release').textContent()).toContain('检测到新版本 v1.2.0（2026-12-20）。')
    // outside the desktop shell there is no in-app update and no overlay
    expect(await page.getByRole('button', { name: /下载并安装/ }).count()).toBe(0)
    expect(await page.locator('.update-layer').count()).toBe(0)
    await page.getByRole('button', { name: '检查更新' }).click()
    await expect.poll(() => page.locator('.el-message').last().textContent()).toContain('发现新版本 v1.2.0，请使用下载页或稍后重试应用内更新')

    const [popup] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: '打开下载页' }).click()])
    await popup.waitForLoadState()
    expect(popup.url()).toBe(`${PLATFORM}/download`)
    expect(await popup.locator('h1').textContent()).toBe('下载 QEL AI智能体')

    await page.locator('.link-card', { hasText: '联系我们' }).click()
    const contact = page.locator('.el-dialog', { hasText: '联系我们' })
    await expect.poll(() => contact.locator('img[alt="微信服务号二维码"]').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(240)
    expect(await contact.textContent()).toContain('微信扫码关注服务号，联系我们')
    await context.close()
  })
})
