import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type Browser, type Page } from 'playwright-core'
import { APP, BIND_PROMPT_DISMISSED, PLATFORM, dev } from './app'

const SESSION_KEY = 'qel.desktop.member-session.v1'

let browser: Browser
let page: Page

async function demoSession() {
  const { email, password } = inject('demo')
  const response = await fetch(`${PLATFORM}/api/client/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password, deviceLabel: 'e2e-image' }),
  })
  const body = await response.json()
  return { token: body.data.token, profile: body.data.profile, quota: body.data.quota }
}

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
  const session = await demoSession()
  await context.addInitScript(
    ([key, value, dismissed]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value)
      localStorage.setItem(dismissed, String(Date.now()))
    },
    [SESSION_KEY, JSON.stringify(session), BIND_PROMPT_DISMISSED] as const,
  )
  page = await context.newPage()
})
afterAll(async () => {
  await dev('/__dev/image-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 4 })
  await browser?.close()
})

const entries = () => page.locator('.history-entry')
const toast = (text: string) => page.locator('.el-message', { hasText: text })

async function generate(prompt: string): Promise<void> {
  await page.getByPlaceholder('描述你想生成的画面').fill(prompt)
  await page.getByRole('button', { name: '生成图片' }).click()
}

async function confirmBox(title: string): Promise<void> {
  const box = page.locator('.el-message-box', { hasText: title })
  await box.getByRole('button', { name: '确定' }).click()
  await box.waitFor({ state: 'hidden' })
}

describe('image page', () => {
  it('generates an image into the carousel and the history', async () => {
    await dev('/__dev/image-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 2 })
    await page.goto(`${APP}/image`)
    await expect.poll(() => page.title()).toBe('图片生成 - QEL AI智能体')
    await expect.poll(() => page.locator('.status-line').textContent()).toBe('已连接在线服务 · 图像专业版')
    await generate('雨夜的霓虹街道')
    await page.locator('.frame.running', { hasText: '图片正在生成中' }).waitFor()
    const shown = page.locator('.carousel img').first()
    await shown.waitFor({ timeout: 20_000 })
    expect(await shown.getAttribute('src')).toMatch(/^http:\/\/127\.0\.0\.1:8030\/media\//)
    await toast('图片生成完成').waitFor()
    // the estimate belongs to a run still to come, not to a finished image
    expect(await page.locator('.result-card').textContent()).not.toContain('预计生成时间')
    await expect.poll(() => entries().first().textContent()).toContain('雨夜的霓虹街道')
    expect(await entries().first().locator('.entry-meta').textContent()).toMatch(/^文生图 · 竖版 9:16 · 普通 1K · 快速 · 1 张 · \d\d-\d\d \d\d:\d\d$/)
    await page.screenshot({ path: '/tmp/qel-image-page.png' })
  })

  it('moves a second run to the background, where the history completes it; both survive a reload', async () => {
    await dev('/__dev/image-tasks', { durationSeconds: 8 })
    await generate('山顶的日出')
    const background = page.getByRole('button', { name: '后台生成' })
    await expect.poll(() => background.isEnabled(), { timeout: 10_000 }).toBe(true)
    await background.click()
    await toast('已转入后台生成，可继续创建下一个任务').waitFor()
    expect(await page.getByPlaceholder('描述你想生成的画面').inputValue()).toBe('')
    const second = entries().filter({ hasText: '山顶的日出' })
    await expect.poll(() => second.locator('.entry-state').textContent()).toContain('生成中')
    // the detached wait ends quietly
    await page.waitForTimeout(1000)
    expect(await page.locator('.el-message--error').count()).toBe(0)
    // completed by the background refresh (every 10 s)
    await second.locator('.entry-visual img').first().waitFor({ timeout: 30_000 })

    await page.reload()
    await expect.poll(() => entries().count(), { timeout: 10_000 }).toBeGreaterThanOrEqual(2)
    const texts = await entries().allTextContents()
    expect(texts[0]).toContain('山顶的日出')
    expect(texts[1]).toContain('雨夜的霓虹街道')
    await second.click()
    await page.locator('.carousel img').first().waitFor()
    expect(await page.getByPlaceholder('描述你想生成的画面').inputValue()).toBe('山顶的日出')
  }, 60_000)

  it('image-to-image: references are screened, uploaded and sent; the preview zooms and moves', async () => {
    await dev('/__dev/image-tasks', { failShare: 0, durationSeconds: 1 })
    const picture = Buffer.from(await (await fetch((await page.locator('.history-entry img').first().getAttribute('src'))!)).arrayBuffer())
    await page.locator('.el-segmented__item', { hasText: '图生图' }).click()
    await page.getByText('上传 JPG / PNG / WEBP，最多 4 张，单张不超过 10MB').waitFor()
    await page.locator('input.chooser').setInputFiles([
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') },
      { name: 'huge.png', mimeType: 'image/png', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) },
      { name: 'ref.png', mimeType: 'image/png', buffer: picture },
    ])
    await toast('仅支持 JPG / PNG / WEBP 参考图').waitFor()
    await toast('huge.png 超过 10MB，已跳过').waitFor()
    await page.getByText('已选择 1 张参考图').waitFor()
    await page.getByPlaceholder('描述你想生成的画面').fill('参考图上的猫换成狗')
    await page.getByRole('button', { name: '生成图片' }).click()
    await toast('请先确认参考图拥有合法授权').waitFor()
    await page.getByText('我确认参考图拥有合法授权，不侵犯他人权益').click()
    const sent = page.waitForRequest((r) => r.url().endsWith('/image/generate') && r.method() === 'POST')
    await page.getByRole('button', { name: '生成图片' }).click()
    const body = (await sent).postDataJSON()
    expect(body.mode).toBe('image2image')
    expect(body.image_urls).toHaveLength(1)
    expect(body.image_urls[0]).toMatch(/^http:\/\/127\.0\.0\.1:8030\/media\//)
    await page.locator('.carousel img').first().waitFor({ timeout: 20_000 })
    await expect.poll(() => entries().first().locator('.entry-meta').textContent()).toMatch(/^图生图 · /)

    const shown = page.locator('.carousel img').first()
    await shown.hover()
    await page.locator('.lens').waitFor()
    await page.screenshot({ path: '/tmp/qel-image-lens.png' })
    await page.getByRole('button', { name: '放大预览' }).click()
    const dialog = page.locator('.image-preview')
    await dialog.waitFor()
    const foot = dialog.locator('.preview-foot')
    await expect.poll(() => foot.textContent()).toMatch(/^1 \/ \d+100%滚轮缩放 · ← → 切换$/)
    await dialog.locator('.preview-body').hover()
    await page.mouse.wheel(0, -100)
    await expect.poll(() => foot.textContent()).toContain('112%')
    await page.keyboard.press('ArrowRight')
    await expect.poll(() => foot.textContent()).toMatch(/^2 \/ \d+100%/)
    await page.screenshot({ path: '/tmp/qel-image-preview.png' })
    await dialog.getByRole('button', { name: '关闭预览' }).click()
    await dialog.waitFor({ state: 'hidden' })
  })

  it('shows a failed task and deletes it; clearing empties the list until the next visit', async () => {
    await dev('/__dev/image-tasks', { failShare: 1, durationSeconds: 1 })
    await generate('注定失败的画面')
    await toast('图片生成失败').waitFor({ timeout: 15_000 })
    const failed = entries().filter({ hasText: '注定失败的画面' })
    await expect.poll(() => failed.locator('.entry-state').textContent(), { timeout: 15_000 }).toBe('生成失败')
    await failed.click()
    await page.locator('.failed', { hasText: '图片生成失败' }).waitFor()
    const before = await entries().count()

    await failed.getByRole('button', { name: '删除记录' }).click()
    await confirmBox('删除记录')
    await toast('已删除').waitFor()
    await expect.poll(() => entries().count()).toBe(before - 1)

    await page.getByRole('button', { name: '清空' }).click()
    await confirmBox('清空历史')
    await expect.poll(() => entries().count()).toBe(0)
    await page.reload()
    await expect.poll(() => entries().count(), { timeout: 10_000 }).toBe(before - 1)
    expect(await entries().allTextContents()).not.toContain(expect.stringContaining('注定失败的画面'))
  }, 45_000)
})
