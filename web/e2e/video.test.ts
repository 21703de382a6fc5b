import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type Browser, type Page } from 'playwright-core'
import { APP, contextWithSession, demoSession, dev } from './app'

let browser: Browser
let page: Page

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  const context = await contextWithSession(browser, await demoSession(inject('demo')))
  page = await context.newPage()
  await page.setViewportSize({ width: 1440, height: 900 })
})
afterAll(async () => {
  await dev('/__dev/video-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 5 })
  await browser?.close()
})

const entries = () => page.locator('.history-entry')
const toast = (text: string) => page.locator('.el-message', { hasText: text })
const duration = () => page.locator('.player video').evaluate((v: HTMLVideoElement) => v.duration)

describe('video page', () => {
  it('generates a video that plays, downloads it, and finds it in the history after a reload', async () => {
    await dev('/__dev/video-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 2 })
    await page.goto(`${APP}/video`)
    await expect.poll(() => page.title()).toBe('视频生成 - QEL AI智能体')
    await expect.poll(() => page.locator('.status-line').textContent()).toBe('视频生成 · 已连接在线服务')
    await page.locator('.field', { hasText: '时长' }).locator('.el-select').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '4 秒' }).click()
    await page.getByPlaceholder('描述视频画面').fill('海边 日落!!')
    await page.getByRole('button', { name: '生成视频' }).click()
    await page.locator('.running', { hasText: '视频正在生成中' }).waitFor()
    await toast('视频生成完成').waitFor({ timeout: 30_000 })
    await expect.poll(duration, { timeout: 10_000 }).toBeCloseTo(4, 0)
    await page.getByRole('button', { name: '播放' }).click()
    await expect.poll(() => page.locator('.player video').evaluate((v: HTMLVideoElement) => v.currentTime)).toBeGreaterThan(0)
    await page.getByRole('button', { name: '静音' }).click()
    await page.getByRole('button', { name: '取消静音' }).waitFor()
    await page.getByRole('button', { name: '停止' }).click()
    await page.screenshot({ path: '/tmp/qel-video-page.png' })

    const download = page.waitForEvent('download')
    await page.getByRole('button', { name: '下载' }).click()
    expect((await download).suggestedFilename()).toMatch(/^海边_日落__\d+\.mp4$/)
    await toast('下载已开始').waitFor()

    await page.reload()
    const entry = entries().filter({ hasText: '海边 日落!!' })
    await expect.poll(() => entry.locator('.entry-meta').textContent(), { timeout: 10_000 }).toMatch(
      /^文生视频 · 720p · 16:9 · 4s · \d\d-\d\d \d\d:\d\d$/,
    )
    await entry.click()
    await expect.poll(duration, { timeout: 10_000 }).toBeCloseTo(4, 0)
    expect(await page.getByPlaceholder('描述视频画面').inputValue()).toBe('海边 日落!!')
  }, 60_000)

  it('a failed task shows its error; a wrong reference type is refused', async () => {
    await dev('/__dev/video-tasks', { failShare: 1, durationSeconds: 1 })
    await page.getByPlaceholder('描述视频画面').fill('注定失败的视频')
    await page.getByRole('button', { name: '生成视频' }).click()
    await page.locator('.failed', { hasText: '视频生成失败' }).waitFor({ timeout: 20_000 })
    expect(await page.locator('.failed p').textContent()).toContain('[VIDEO_E500]')
    await dev('/__dev/video-tasks', { failShare: 0 })

    await page.locator('.el-segmented__item', { hasText: '图生视频' }).click()
    await page.getByText('上传 JPG / PNG / WEBP，用于图生视频').waitFor()
    expect(await page.getByRole('button', { name: '生成视频' }).isDisabled()).toBe(true)
    await page.locator('input.chooser').setInputFiles({ name: 'a.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') })
    await toast('仅支持 JPG / PNG / WEBP 参考图').waitFor()
  }, 40_000)
})
