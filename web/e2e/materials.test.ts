// The materials library against the dev platform server, with two members: one
// publishes an image work, the other finds it, opens it from a copied share
// token, buys and downloads it; then the author takes it down. Last, a
// talking-head video on the local service is published as the platform's copy.
import { spawnSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { APP, PLATFORM, contextWithSession, dev, lastCode } from './app'

const TITLE = `山间晨雾 ${Date.now() % 100000}`

interface Member {
  email: string
  session: { token: string; profile: { id: number; inviteCode: string }; quota: unknown }
}

let browser: Browser
const contexts: BrowserContext[] = []

async function call<T = Record<string, unknown>>(member: Member | null, method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(PLATFORM + path, {
    method,
    headers: { 'Content-Type': 'application/json', ...(member ? { Authorization: `Bearer ${member.session.token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const envelope = await response.json()
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.msg}`)
  return envelope.data
}

// A member of its own with `yuan` on the balance from a prepaid card.
async function newMember(name: string, yuan: number): Promise<Member> {
  const email = `materials-${name}-${Date.now()}@example.com`
  await dev('/api/client/auth/register/send-code', { email })
  const data = await dev<Member['session']>('/api/client/auth/register', { email, code: await lastCode(email), password: 'Material123', agreedToTerms: true })
  const member = { email, session: { token: data.token, profile: data.profile, quota: data.quota } }
  const { codes } = await dev<{ codes: string[] }>('/__dev/cards', { amount: yuan })
  await call(member, 'POST', '/api/client/recharge/card/redeem', { redeemCode: codes[0] })
  return member
}

const balance = async (member: Member) => (await call<{ cashBalance: number }>(member, 'GET', '/api/client/account/quota')).cashBalance

async function pageOf(member: Member): Promise<Page> {
  const context = await contextWithSession(browser, member.session)
  contexts.push(context)
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: APP })
  return context.newPage()
}

const toast = (page: Page, text: string) => page.locator('.el-message', { hasText: text })
const button = (scope: Page | ReturnType<Page['locator']>, name: string) => scope.getByRole('button', { name, exact: true })

let author: Member
let buyer: Member
let authorPage: Page
let buyerPage: Page
let imageUrl = ''

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  await dev('/__dev/image-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 1 })
  author = await newMember('author', 10)
  buyer = await newMember('buyer', 10)
  // the author's work: a finished image task on the server
  const { taskId } = await call<{ taskId: string }>(author, 'POST', '/api/online-agent/image/generate', {
    modelId: 'qel-image-pro', mode: 'text2image', prompt: TITLE, size: '1:1', resolution: '1k', quality: 'low',
    output_format: 'png', output_compression: 100, n: 1, image_urls: [],
  })
  for (let i = 0; i < 50 && !imageUrl; i++) {
    await new Promise((r) => setTimeout(r, 200))
    const task = await call<{ status: string; result: { images: { url: string }[] } | null }>(author, 'GET', `/api/online-agent/tasks/${taskId}`)
    if (task.status === 'success') imageUrl = task.result!.images[0].url
  }
  expect(imageUrl).toMatch(/\/media\//)
  authorPage = await pageOf(author)
  buyerPage = await pageOf(buyer)
})
afterAll(async () => {
  await dev('/__dev/image-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 4 })
  for (const context of contexts) await context.close()
  await browser?.close()
})

describe('materials library', () => {
  it('the author publishes an image work from "我的作品"', async () => {
    await authorPage.goto(`${APP}/materials`)
    await expect.poll(() => authorPage.title()).toBe('素材 - QEL AI智能体')
    const card = authorPage.locator('.work-card', { hasText: TITLE })
    await card.waitFor({ timeout: 15_000 })
    await button(card, '发布').click()
    const dialog = authorPage.getByRole('dialog', { name: '发布到素材广场' })
    await dialog.getByText('图片发布时将自动添加预览水印并上传 OSS，广场展示为水印图，购买者下载原图。').waitFor()
    expect(await dialog.getByRole('textbox').first().inputValue()).toBe(TITLE)
    for (const tag of ['风景', '旅行', '生活', '美食', '古风', '城市']) await button(dialog, tag).click()
    await toast(authorPage, '最多选择 5 个标签').waitFor()
    expect(await dialog.locator('.pill.on').count()).toBe(5)
    const price = dialog.locator('.el-input-number input')
    await price.fill('2')
    await price.blur()
    await button(dialog, '确认发布').click()
    await toast(authorPage, '正在生成水印并上传…').waitFor()
    await toast(authorPage, '已发布到素材广场').waitFor()
    await dialog.waitFor({ state: 'hidden' })
    await card.getByText('已发布').waitFor()
    await authorPage.screenshot({ path: '/tmp/qel-materials-works.png' })
  })

  it('the buyer finds it in the square by its title and by the author\'s invite code', async () => {
    await buyerPage.goto(`${APP}/materials`)
    await buyerPage.getByRole('tab', { name: '素材广场' }).click()
    const search = buyerPage.getByPlaceholder('搜索标题、描述或 6 位邀请码')
    await search.fill(TITLE)
    await search.press('Enter')
    const card = buyerPage.locator('.square-card', { hasText: TITLE })
    await card.waitFor()
    expect(await buyerPage.locator('.filter-line').innerText()).toContain(`筛选：「${TITLE}」`)
    // the square shows the watermarked preview, not the original
    const preview = await card.locator('img').first().getAttribute('src')
    expect(preview).toMatch(/\/media\//)
    expect(preview).not.toBe(imageUrl)
    await search.fill(author.session.profile.inviteCode)
    await search.press('Enter')
    await expect.poll(() => buyerPage.locator('.filter-line').innerText()).toContain(`邀请码 ${author.session.profile.inviteCode}`)
    await card.waitFor()
    await buyerPage.screenshot({ path: '/tmp/qel-materials-square.png' })
  })

  it('the author copies its share token; the buyer\'s app notices it and opens the detail', async () => {
    await button(authorPage.locator('.work-card', { hasText: TITLE }), '分享口令').click()
    const sheet = authorPage.getByRole('dialog', { name: '分享 QEL AI 口令' })
    await sheet.getByText(`分享作品「${TITLE}」给好友。`).waitFor()
    await button(sheet, '复制口令').click()
    await toast(authorPage, '口令已复制，快去分享给好友吧').waitFor()
    const shared = await authorPage.evaluate(() => navigator.clipboard.readText())
    expect(shared).toMatch(/^【QEL AI 口令】先复制本段，再打开 .* 查看作品\n#QWmat-[a-z0-9]{12}Q#$/)
    // the author's own app does not offer the token back, even when it reads the clipboard again
    await authorPage.evaluate(() => window.dispatchEvent(new Event('focus')))
    await authorPage.waitForTimeout(1000)
    expect(await authorPage.getByText('发现作品口令').count()).toBe(0)

    // the buyer copies it elsewhere and comes back to the window
    await buyerPage.evaluate((text) => navigator.clipboard.writeText(text), shared)
    await buyerPage.evaluate(() => window.dispatchEvent(new Event('focus')))
    const prompt = buyerPage.getByRole('dialog').filter({ hasText: '发现作品口令' })
    await prompt.waitFor({ timeout: 10_000 })
    await prompt.getByText(TITLE).waitFor()
    await button(prompt, '立即打开').click()
    const detail = buyerPage.getByRole('dialog', { name: '素材详情' })
    await detail.waitFor()
    expect(buyerPage.url()).toMatch(/\/materials\?open=mat-[a-z0-9]{12}$/)
    await detail.getByText(TITLE).first().waitFor()
    await button(detail, '下载（¥2.00）').waitFor()
    await expect.poll(() => buyerPage.evaluate(() => navigator.clipboard.readText())).toBe('')
  })

  it('the buyer pays once, gets the original, and downloads again for free', async () => {
    const detail = buyerPage.getByRole('dialog', { name: '素材详情' })
    const authorBalance = await balance(author)
    const popup = buyerPage.context().waitForEvent('page')
    await button(detail, '下载（¥2.00）').click()
    await toast(buyerPage, '已扣费 ¥2.00，开始下载').waitFor()
    const opened = await popup
    const original = opened.url()
    await opened.close()
    expect(original).toMatch(/\/media\//)
    const [got, made] = await Promise.all([fetch(original), fetch(imageUrl)].map(async (r) => Buffer.from(await (await r).arrayBuffer())))
    expect(got.equals(made)).toBe(true)
    await button(detail, '再次下载').waitFor()
    expect(await balance(buyer)).toBe(8)
    expect(await balance(author)).toBe(authorBalance + 2)

    const again = buyerPage.context().waitForEvent('page')
    await button(detail, '再次下载').click()
    await toast(buyerPage, '您已购买，免费重复下载').waitFor()
    await (await again).close()
    expect(await balance(buyer)).toBe(8)
    await authorPage.reload()
    await expect.poll(() => authorPage.locator('.income strong').innerText()).toBe('¥2.00')
  })

  it('the author takes it down; the square no longer lists it', async () => {
    const card = authorPage.locator('.work-card', { hasText: TITLE })
    await button(card, '下架').click()
    const box = authorPage.locator('.el-message-box', { hasText: '下架发布' })
    await box.getByText('下架后该作品将从素材广场移除，已购买用户仍可下载。确认下架？').waitFor()
    await button(box, '确认下架').click()
    await toast(authorPage, '已从素材广场下架').waitFor()
    await button(card, '发布').waitFor()

    await buyerPage.goto(`${APP}/materials?keyword=${encodeURIComponent(TITLE)}`)
    await buyerPage.getByText('未找到匹配素材').waitFor()
    await buyerPage.getByText('试试其他关键词或清空搜索。').waitFor()
  })
})

describe('a talking-head work on the member\'s machine', () => {
  const ORAL = `早安口播 ${Date.now() % 100000}`

  // a small clip kept by the local service, as a finished production leaves it
  async function localVideo(): Promise<{ url: string; bytes: Buffer }> {
    const dir = mkdtempSync(join(tmpdir(), 'qel-oral-'))
    try {
      const path = join(dir, 'oral.mp4')
      const made = spawnSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=s=320x568:d=4:r=12', '-f', 'lavfi', '-i', 'sine=d=4',
        '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', path])
      expect(made.status).toBe(0)
      const bytes = readFileSync(path)
      const form = new FormData()
      form.append('face', new Blob([bytes], { type: 'video/mp4' }), 'oral.mp4')
      const answer = await (await fetch('http://127.0.0.1:8020/api/live-agent/upload/face', { method: 'POST', body: form })).json()
      expect(answer.data.faceUrl).toMatch(/^http:\/\/127\.0\.0\.1:8020\//)
      return { url: answer.data.faceUrl, bytes }
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  }

  it('is uploaded when published; the square shows the platform\'s shorter preview, never the local address', { timeout: 60_000 }, async () => {
    const video = await localVideo()
    const record = { id: String(Date.now()), time: '2026/12/01 09:00:00', kind: 'step5_edit', status: 'success', script: '', prompt: '',
      speakerId: '', audioUrl: '', videoUrl: video.url, extractedText: '', rewrittenText: ORAL }
    const context = await contextWithSession(browser, author.session, { 'qel.desktop.live.agent.history.v1': JSON.stringify([record]) })
    contexts.push(context)
    const page = await context.newPage()
    await page.goto(`${APP}/materials`)
    const card = page.locator('.work-card', { hasText: ORAL })
    await card.waitFor({ timeout: 15_000 })
    await button(card, '发布').click()
    const dialog = page.getByRole('dialog', { name: '发布到素材广场' })
    await button(dialog, '确认发布').click()
    await toast(page, '正在上传本地视频…').waitFor()
    await toast(page, '已发布到素材广场').waitFor()
    await card.getByText('已发布').waitFor()

    const mine = await call<{ sourceType: string; title: string; previewUrl: string; downloadUrls: string[] }[]>(author, 'GET', '/api/client/materials/mine')
    const oral = mine.find((m) => m.title === ORAL)!
    expect(oral.sourceType).toBe('oral')
    expect(oral.downloadUrls[0]).toMatch(/^http:\/\/127\.0\.0\.1:8030\/media\//)
    const original = Buffer.from(await (await fetch(oral.downloadUrls[0])).arrayBuffer())
    expect(original.equals(video.bytes)).toBe(true)
    const preview = Buffer.from(await (await fetch(oral.previewUrl)).arrayBuffer())
    expect(preview.length).toBeLessThan(original.length)

    await buyerPage.goto(`${APP}/materials?keyword=${encodeURIComponent(ORAL)}`)
    const square = buyerPage.locator('.square-card', { hasText: ORAL })
    await square.waitFor()
    expect(await square.locator('video').getAttribute('src')).toBe(oral.previewUrl)
  })
})
