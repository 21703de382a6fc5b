import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type Browser, type Page } from 'playwright-core'
import { APP, contextWithSession, demoSession, dev } from './app'

let browser: Browser
let page: Page
let clip: Buffer

beforeAll(async () => {
  const dir = mkdtempSync(join(tmpdir(), 'qel-drama-'))
  const file = join(dir, 'hero.mp4')
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=s=320x240:d=4:r=10', '-pix_fmt', 'yuv420p', file])
  clip = readFileSync(file)
  rmSync(dir, { recursive: true })
  browser = await chromium.connect(inject('wsEndpoint'))
  const context = await contextWithSession(browser, await demoSession(inject('demo')))
  page = await context.newPage()
  await page.setViewportSize({ width: 1440, height: 900 })
})
afterAll(async () => {
  await dev('/__dev/video-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 5 })
  await browser?.close()
})

const toast = (text: string) => page.locator('.el-message', { hasText: text })

describe('short-drama page', () => {
  it('creates a character from an uploaded video and uses it in a short drama', async () => {
    await dev('/__dev/video-tasks', { failShare: 0, emptyShare: 0, durationSeconds: 1 })
    await page.goto(`${APP}/short-drama`)
    await expect.poll(() => page.title()).toBe('短剧 - QEL AI智能体')
    await page.getByText('暂无角色，创建后将保存在本机').waitFor()
    const create = page.getByRole('button', { name: '创建角色' })
    await expect.poll(() => create.isDisabled()).toBe(true)
    await page.locator('input.chooser[data-kind="video"]').setInputFiles({ name: 'hero.mp4', mimeType: 'video/mp4', buffer: clip })
    await page.locator('.upload-area', { hasText: 'hero.mp4' }).waitFor()
    await create.click()
    await toast('角色创建完成，可在提示词中使用 @hero.').waitFor({ timeout: 20_000 })

    const entry = page.locator('.character').first()
    const name = (await entry.locator('strong').textContent())!
    expect(name).toMatch(/^@hero\.[0-9a-f]{4}$/)
    expect(await entry.locator('img').getAttribute('src')).toMatch(/^http:\/\/127\.0\.0\.1:8030\/media\//)
    const prompt = page.getByPlaceholder('描述短剧镜头')
    await prompt.fill('走进雨夜')
    await page.locator('.chip', { hasText: name }).click()
    expect(await prompt.inputValue()).toBe(`走进雨夜 ${name}`)
    await page.getByRole('button', { name: '生成短剧视频' }).click()
    await toast('短剧视频生成完成').waitFor({ timeout: 30_000 })
    const video = page.locator('.player video')
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.duration), { timeout: 10_000 }).toBeCloseTo(8, 0)
    await expect.poll(() => page.locator('.player [data-test="play-time"]').textContent()).toBe('0:00 / 0:08')
    await page.screenshot({ path: '/tmp/qel-short-drama.png' })
    const download = page.waitForEvent('download')
    await page.locator('.player').getByRole('button', { name: '下载' }).click()
    expect((await download).suggestedFilename()).toMatch(/^走进雨夜_hero_[0-9a-f]{4}_\d+\.mp4$/)
    await toast('下载已开始').waitFor()

    // the library and the finished clip stay on this machine; the clip shows again when chosen
    await page.reload()
    await page.locator('.character', { hasText: name }).waitFor()
    await page.getByText('暂无结果').waitFor()
    await page.locator('.history-entry', { hasText: `走进雨夜 ${name}` }).click()
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.duration), { timeout: 10_000 }).toBeCloseTo(8, 0)
    await page.locator('.character', { hasText: name }).getByRole('button', { name: '删除' }).click()
    await page.getByText('暂无角色，创建后将保存在本机').waitFor()
  }, 60_000)
})
