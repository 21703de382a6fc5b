import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { APP, PLATFORM, dev, memberStored, promptsSetAside } from './app'

const SESSION_KEY = 'qel.desktop.member-session.v1'
const SESSIONS_KEY = 'qel.desktop.chat.sessions.v1'

let browser: Browser
let context: BrowserContext | undefined

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
})
afterAll(async () => {
  await browser?.close()
})
afterEach(async () => {
  await context?.close()
  context = undefined
  await dev('/__dev/streams', { mode: 'normal' })
})

async function platform<T = Record<string, unknown>>(path: string, body: unknown): Promise<T> {
  const response = await fetch(PLATFORM + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  const envelope = await response.json()
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.msg}`)
  return envelope.data
}

async function demoSession() {
  const { email, password } = inject('demo')
  return platform('/api/client/auth/login', { email, password, deviceLabel: 'e2e' })
}

// A fresh member with no balance.
async function emptyWalletSession() {
  const email = `chat-${Date.now()}@qelai.local`
  await platform('/api/client/auth/register/send-code', { email })
  const { code } = await dev<{ code: string }>(`/__dev/last-code?email=${encodeURIComponent(email)}`)
  return platform('/api/client/auth/register', { email, code, password: 'Chat12345', agreedToTerms: true })
}

async function openChat(session: Record<string, unknown>, conversations: unknown[] = [], height = 900): Promise<Page> {
  context = await browser.newContext({ viewport: { width: 1440, height } })
  await context.addInitScript(
    ([sessionKey, value, sessionsKey, stored, quiet]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem(sessionKey, value)
        localStorage.setItem(sessionsKey, stored)
        for (const [key, at] of Object.entries(quiet)) localStorage.setItem(key, at)
        sessionStorage.setItem('seeded', '1')
      }
    },
    [
      SESSION_KEY,
      JSON.stringify({ token: session.token, profile: session.profile, quota: session.quota }),
      SESSIONS_KEY,
      JSON.stringify(conversations),
      promptsSetAside(session.profile),
    ] as const,
  )
  const page = await context.newPage()
  await page.goto(`${APP}/`)
  await page.waitForURL(/\/chat$/)
  await expect.poll(() => page.locator('.status-line').textContent()).toBe('当前渠道：千问视觉对话')
  return page
}

const lastReply = (page: Page) => page.locator('.message.assistant').last()

async function send(page: Page, text: string) {
  const input = page.getByPlaceholder('输入你想交流的问题，Enter 发送，Shift + Enter 换行')
  await input.fill(text)
  await input.press('Enter')
}

describe('chat', () => {
  it('streams a reply in and renders it once finished', async () => {
    const page = await openChat(await demoSession())
    expect(await page.title()).toBe('交流 - QEL AI智能体')
    await expect.poll(() => page.locator('.empty-chat h2').textContent()).toBe('开始一次交流')
    await send(page, '怎样调试程序？')
    // while streaming: plain text growing, the send button busy
    await page.locator('.message.assistant .streaming').waitFor()
    await expect.poll(() => page.locator('.message.user .message-body').textContent()).toBe('怎样调试程序？')
    await lastReply(page).locator('.md-h2').waitFor({ timeout: 20_000 })
    const reply = lastReply(page)
    expect(await reply.locator('.md-h2').textContent()).toBe('回答')
    expect(await reply.locator('strong').first().textContent()).toBe('怎样调试程序？')
    expect(await reply.locator('ol.md-ol > li.md-li > ul.md-ul > li').count()).toBe(2)
    expect(await reply.locator('blockquote.md-blockquote').count()).toBe(1)
    expect(await reply.locator('.code-lang').textContent()).toBe('python')
    expect(await reply.locator('pre code').textContent()).toContain('def answer(question):')
    expect(await page.locator('.chat-title').textContent()).toBe('怎样调试程序？')
  })

  it('sends a text file and an image, and lists both before sending', async () => {
    const page = await openChat(await demoSession())
    await page.locator('[data-test="file-input"]').setInputFiles([
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('第一行笔记') },
      { name: 'dot.png', mimeType: 'image/png', buffer: Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64') },
    ])
    await expect.poll(() => page.locator('.pending-name').allTextContents()).toEqual(['notes.txt', 'dot.png'])
    // a pasted picture without a name joins them, and no text is pasted
    await page.locator('.composer textarea').evaluate((el) => {
      const data = new DataTransfer()
      data.items.add(new File(['x'], '', { type: '' }))
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }))
    })
    await expect.poll(() => page.locator('.pending-name').allTextContents()).toEqual(['notes.txt', 'dot.png', expect.stringMatching(/^paste-\d+-0\.png$/)])
    await page.locator('.pending-item', { hasText: 'paste-' }).getByRole('button', { name: '移除' }).click()
    await expect.poll(() => page.locator('.pending-item').count()).toBe(2)
    await send(page, '看看附件')
    await lastReply(page).locator('.md-h2').waitFor({ timeout: 20_000 })
    expect(await page.locator('.message.user .message-body').last().textContent()).toContain('[图片附件 1 张]')
    const reply = await lastReply(page).textContent()
    expect(reply).toContain('我收到了 1 张图片')
    expect(reply).toContain('已读取文本附件：notes.txt')
    expect(await page.locator('.pending-item').count()).toBe(0)
  })

  it('keeps a conversation with a large text attachment across a reload', async () => {
    const page = await openChat(await demoSession())
    // just under the attachment limit, more than the whole origin's storage holds
    const body = 'x'.repeat(7_900_000)
    await page.locator('[data-test="file-input"]').setInputFiles([{ name: 'big.txt', mimeType: 'text/plain', buffer: Buffer.from(body) }])
    await send(page, '总结附件')
    await lastReply(page).locator('.md-h2').waitFor({ timeout: 20_000 })
    // the body itself went to the model
    expect(await lastReply(page).textContent()).toContain(`以上回答共 ${'总结附件\n\n[附件：big.txt]\n'.length + body.length} 字`)
    await send(page, '再问一句')
    await expect.poll(() => page.locator('.message.assistant .md-h2').count(), { timeout: 20_000 }).toBe(2)

    await page.reload()
    const bodies = page.locator('.message .message-body')
    await expect.poll(() => bodies.count()).toBe(4)
    expect(await page.locator('.message.user .message-body').allTextContents()).toEqual(['总结附件[附件：big.txt（7.5MB）]', '再问一句'])
    expect(await page.locator('.el-message', { hasText: '会话保存失败' }).count()).toBe(0)
  })

  it('pins and deletes conversations, and finds them after a reload', async () => {
    const page = await openChat(await demoSession())
    await send(page, '第一个会话')
    await lastReply(page).locator('.md-h2').waitFor({ timeout: 20_000 })
    await page.getByRole('button', { name: '新建' }).click()
    await send(page, '第二个会话')
    await lastReply(page).locator('.md-h2').waitFor({ timeout: 20_000 })
    await page.getByRole('button', { name: '新建' }).click()
    const titles = () => page.locator('.conversation-title').allTextContents()
    await expect.poll(titles).toEqual(['新会话', '第二个会话', '第一个会话'])

    await page.locator('.conversation', { hasText: '第一个会话' }).getByRole('button', { name: '置顶' }).click()
    await expect.poll(titles).toEqual(['置顶第一个会话', '新会话', '第二个会话'])
    await page.locator('.conversation', { hasText: '新会话' }).getByRole('button', { name: '删除' }).click()
    await expect.poll(titles).toEqual(['置顶第一个会话', '第二个会话'])

    await page.reload()
    await expect.poll(titles).toEqual(['置顶第一个会话', '第二个会话'])
    await page.locator('.conversation', { hasText: '第二个会话' }).click()
    await expect.poll(() => page.locator('.message.user .message-body').textContent()).toBe('第二个会话')
    const stored = (await memberStored<{ title: string }[]>(page, SESSIONS_KEY))!
    expect(stored.map((c: { title: string }) => c.title)).toEqual(['第二个会话', '第一个会话'])
  })

  it('opens a long conversation at its end and brings older messages in when scrolled up', async () => {
    const messages = Array.from({ length: 300 }, (_, i) => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `消息 ${i}`, images: [] }))
    const page = await openChat(await demoSession(), [{ id: 'chat_long', title: '长会话', updatedAt: new Date().toISOString(), messages }])
    const bodies = page.locator('.message .message-body')
    await expect.poll(() => bodies.last().textContent()).toBe('消息 299')
    const shown = await bodies.count()
    expect(shown).toBeLessThan(300)
    const oldest = await bodies.first().textContent()
    const topAtScroll = await page.locator('[data-test="messages"]').evaluate((el) => {
      el.scrollTop = 0
      return el.querySelector('.message .message-body')!.getBoundingClientRect().top
    })
    await expect.poll(() => bodies.count()).toBeGreaterThan(shown)
    // the message that was at the top stays where it was
    const same = page.locator('.message .message-body', { hasText: new RegExp(`^${oldest}$`) })
    expect(Math.abs((await same.evaluate((el) => el.getBoundingClientRect().top)) - topAtScroll)).toBeLessThan(1)
    await expect.poll(async () => {
      await page.locator('[data-test="messages"]').evaluate((el) => (el.scrollTop = 0))
      return bodies.first().textContent()
    }).toBe('消息 0')
    // sending goes back to the end, where only the newest messages stay in the page
    await send(page, '回到最新')
    await lastReply(page).locator('.md-h2').waitFor({ timeout: 20_000 })
    expect(await bodies.count()).toBe(shown)
  })

  it('fills a tall window with the newest of many short messages, and older ones still come in', async () => {
    const messages = Array.from({ length: 300 }, (_, i) => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `消息 ${i}`, images: [] }))
    const page = await openChat(await demoSession(), [{ id: 'chat_short', title: '短消息', updatedAt: new Date().toISOString(), messages }], 2000)
    const bodies = page.locator('.message .message-body')
    const scroller = page.locator('[data-test="messages"]')
    await expect.poll(() => bodies.last().textContent()).toBe('消息 299')
    // more than the view holds, so scrolling up is there to bring the older ones in
    await expect.poll(() => scroller.evaluate((el) => el.scrollHeight - el.clientHeight)).toBeGreaterThan(400)
    const shown = await bodies.count()
    await scroller.evaluate((el) => (el.scrollTop = 0))
    await expect.poll(() => bodies.count()).toBeGreaterThan(shown)
  })

  it('shows the balance banner when the balance runs out', async () => {
    const page = await openChat(await emptyWalletSession())
    await send(page, '你好')
    await page.locator('.balance-alert').waitFor()
    expect(await page.locator('.balance-alert').textContent()).toContain('余额不足')
    expect(await page.getByRole('link', { name: '前往个人中心充值 →' }).getAttribute('href')).toBe('/settings?panel=profile#recharge')
    // the refusal is no reply: the message waits in the input to be sent again
    await expect.poll(() => page.getByPlaceholder('输入你想交流的问题，Enter 发送，Shift + Enter 换行').inputValue()).toBe('你好')
    expect(await page.locator('.message').count()).toBe(0)
  })

  it('names a reply stream that cannot be read', async () => {
    const page = await openChat(await demoSession())
    await dev('/__dev/streams', { mode: 'no-body' })
    await send(page, '你好')
    await expect.poll(() => lastReply(page).locator('.message-body').textContent()).toBe('当前环境不支持流式响应')
  })
})
