// Two members on one machine: what one keeps on it (conversations, production
// records, works) is not shown to the other, and comes back when the first signs in again.
// The machine starts as an earlier version left it, with a production record stored for
// nobody in particular: the first member to sign in takes it over.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { afterAll, beforeAll, expect, inject, it } from 'vitest'
import { APP, demoSession, dev, lastCode, memberStored, promptsSetAside } from './app'

const HISTORY_KEY = 'qel.desktop.live.agent.history.v1'
const SCRIPT = `成员甲的口播稿 ${Date.now() % 100000}`
const EARLIER_RECORD = {
  id: '1700000000000',
  // newest of all, so that it leads the works
  time: new Date(Date.now() + 3_600_000).toISOString(),
  kind: 'step4_generate',
  status: 'success',
  script: SCRIPT,
  prompt: '',
  speakerId: '',
  audioUrl: '',
  videoUrl: 'http://127.0.0.1:8020/files/earlier.mp4',
  extractedText: '',
  rewrittenText: '',
}

interface Member {
  email: string
  password: string
}

let browser: Browser
let context: BrowserContext
let page: Page
const first: Member = inject('demo')
const second: Member = { email: `members-${Date.now()}@example.com`, password: 'Member12345' }

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  await dev('/api/client/auth/register/send-code', { email: second.email })
  const registered = await dev<{ profile: unknown }>('/api/client/auth/register', {
    email: second.email,
    code: await lastCode(second.email),
    password: second.password,
    agreedToTerms: true,
  })
  const seeded = {
    ...promptsSetAside((await demoSession(first)).profile),
    ...promptsSetAside(registered.profile),
    [HISTORY_KEY]: JSON.stringify([EARLIER_RECORD]),
  }
  context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
  await context.addInitScript((seeded) => {
    if (!sessionStorage.getItem('seeded')) {
      for (const [key, value] of Object.entries(seeded)) localStorage.setItem(key, value)
      sessionStorage.setItem('seeded', '1')
    }
  }, seeded)
  page = await context.newPage()
})
afterAll(async () => {
  await context?.close()
  await browser?.close()
})

// In-app navigation: what the page holds in memory stays, as it does for a member who
// signs out and hands the machine over.
async function go(path: string) {
  await page.evaluate((path) => {
    history.pushState(history.state, '', path)
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }))
  }, path)
  await page.waitForURL((url) => url.pathname === path)
}

async function signIn(member: Member) {
  const form = page.locator('form.el-form:visible')
  await page.getByRole('tab', { name: '邮箱登录' }).click()
  await form.getByPlaceholder('请输入邮箱').fill(member.email)
  await form.getByPlaceholder('请输入密码').fill(member.password)
  await form.getByRole('button', { name: '登录' }).click()
  await page.waitForURL(`${APP}/chat`)
}

async function signOut() {
  await go('/settings')
  await page.getByRole('button', { name: '退出登录' }).click()
  await page.waitForURL(/\/login/)
}

const conversationTitles = () => page.locator('.conversation-title').allTextContents()

// What the member finds of the first member's things: conversations, records, works.
async function findings() {
  await go('/chat')
  await page.locator('.conversation-title').first().waitFor()
  const conversations = await conversationTitles()
  await go('/history')
  await page.locator('[data-test="records"] li, :text("暂无制作记录")').first().waitFor()
  const records = await page.locator('[data-test="records"] li').allInnerTexts()
  await go('/materials')
  await page.getByRole('button', { name: '口播', exact: true }).click()
  const works = page.locator('section[aria-label="我的作品"]')
  await works.locator('.card-title, :text("暂无可用作品")').first().waitFor({ timeout: 20_000 })
  return {
    conversation: conversations.some((t) => t.includes('甲的问题')),
    record: records.some((t) => t.includes(SCRIPT)),
    work: (await works.textContent())!.includes(SCRIPT),
  }
}

it('keeps each member’s conversations, records and works to that member', { timeout: 120_000 }, async () => {
  await page.goto(`${APP}/login`)
  await signIn(first)
  const input = page.getByPlaceholder('输入你想交流的问题，Enter 发送，Shift + Enter 换行')
  await expect.poll(() => page.locator('.status-line').textContent()).toBe('当前渠道：千问视觉对话')
  await input.fill('甲的问题')
  await input.press('Enter')
  await page.locator('.message.assistant .md-h2').waitFor({ timeout: 20_000 })
  expect(await findings()).toEqual({ conversation: true, record: true, work: true })
  // taken over from the earlier version: kept for this member only
  expect(await page.evaluate((key) => localStorage.getItem(key), HISTORY_KEY)).toBeNull()
  expect((await memberStored<{ script: string }[]>(page, HISTORY_KEY))!.map((r) => r.script)).toEqual([SCRIPT])
  await signOut()

  await signIn(second)
  await expect.poll(conversationTitles).toEqual(['新会话'])
  expect(await findings()).toEqual({ conversation: false, record: false, work: false })
  await page.getByText('暂无可用作品').waitFor()
  await signOut()

  await signIn(first)
  expect(await findings()).toEqual({ conversation: true, record: true, work: true })
})
