// The whole talking-head production in preview mode, against the reference
// live-agent and the dev platform server: every step records itself, and the
// exported video plays.
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { APP, contextWithSession, demoSession, memberStored } from './app'

const FACE = fileURLToPath(new URL('../../live-agent/model_files/default_face.jpg', import.meta.url))

let browser: Browser
let context: BrowserContext
let page: Page

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  context = await contextWithSession(browser, await demoSession(inject('demo')))
  page = await context.newPage()
})
afterAll(async () => {
  await context?.close()
  await browser?.close()
})

const notice = (text: string, timeout = 60_000) => page.locator('.el-message', { hasText: text }).first().waitFor({ timeout })
const card = (n: number) => page.locator(`[data-step="${n}"]`)
const recordKinds = () =>
  memberStored<{ kind: string; status: string }[]>(page, 'qel.desktop.live.agent.history.v1').then((list) => (list ?? []).map((r) => `${r.kind}:${r.status}`))

it('produces a talking-head video from a text', { timeout: 240_000 }, async () => {
  await page.goto(`${APP}/workbench`)
  await page.getByRole('heading', { name: '口播工作室' }).waitFor()

  await card(1).getByRole('button', { name: '提取文案' }).click()
  await notice('请先输入视频链接或文案', 5_000)
  await page.getByPlaceholder('请输入视频链接或文案').fill('今天教大家三个做口播的小技巧。第一，开头要抓人。')
  await card(1).getByRole('button', { name: '提取文案' }).click()
  await notice('文案提取完成')
  expect(await page.getByPlaceholder('提取的文案显示在这里').inputValue()).toContain('口播')

  await expect.poll(() => card(2).locator('.el-select__selected-item').first().innerText()).not.toBe('选择在线推理模型')
  await card(2).getByRole('button', { name: '口语化' }).click()
  await card(2).getByRole('button', { name: '改写文案' }).click()
  await notice('改写完成')
  expect(await page.getByPlaceholder('改写文案显示在这里').inputValue()).toContain('【口语化】')

  await card(3).getByRole('button', { name: '声音生成' }).click()
  await notice('TTS 生成完成', 90_000)
  expect(await card(3).locator('[data-test="audio-url"]').getAttribute('src')).toMatch(/^http:\/\/127\.0\.0\.1:8020\/.*\.mp3$/)
  // a preview that ends by itself offers 试听 again
  const preview = card(3).locator('button.el-tooltip__trigger')
  await preview.click()
  await expect.poll(() => preview.innerText(), { timeout: 60_000 }).toBe('暂停')
  await expect.poll(() => preview.innerText(), { timeout: 60_000 }).toBe('试听')

  await card(4).getByRole('button', { name: '生成数字人' }).click()
  await notice('请先上传数字人素材（图片或视频）', 5_000)
  await card(4).locator('[data-test="face-file"]').setInputFiles(FACE)
  await notice('上传成功')
  await card(4).getByRole('button', { name: '生成数字人' }).click()
  await notice('数字人生成完成', 120_000)
  await page.locator('[data-test="player"]').waitFor()

  await card(6).getByRole('button', { name: '合成视频' }).click()
  await notice('请先确认素材权利与合规使用承诺', 5_000)
  await card(5).locator('[data-test="compliance"]').click()
  await card(6).getByRole('button', { name: '合成视频' }).click()
  await notice('视频合成完成', 120_000)
  await notice('水印已叠加', 120_000)

  expect(await recordKinds()).toEqual([
    'step5_edit:success',
    'step4_generate:success',
    'step3_tts:success',
    'step2_rewrite:success',
    'step1_extract:success',
  ])
  const player = page.locator('[data-test="player"]')
  await expect.poll(() => player.evaluate((v: HTMLVideoElement) => v.duration), { timeout: 20_000 }).toBeGreaterThan(0)
  await page.screenshot({ path: '/tmp/qel-workbench.png', fullPage: true }).catch(() => {})
})

it('keeps the draft through a reload of the page', async () => {
  await page.goto(`${APP}/workbench`)
  await page.getByRole('heading', { name: '口播工作室' }).waitFor()
  await page.getByPlaceholder('请输入视频链接或文案').fill('重启之后还在的文案')
  await page.getByPlaceholder('改写文案显示在这里').fill('改写过的草稿')
  await page.getByPlaceholder('自动填充文案标题').fill('草稿标题')
  await page.reload()
  await page.getByRole('heading', { name: '口播工作室' }).waitFor()
  expect(await page.getByPlaceholder('请输入视频链接或文案').inputValue()).toBe('重启之后还在的文案')
  expect(await page.getByPlaceholder('改写文案显示在这里').inputValue()).toBe('改写过的草稿')
  expect(await page.getByPlaceholder('输入发布标题').inputValue()).toBe('草稿标题')
})

it('opens the live-agent audio extract in a new window', async () => {
  await page.goto(`${APP}/workbench`)
  await page.getByRole('heading', { name: '口播工作室' }).waitFor()
  await page.evaluate(() => {
    window.open = (url) => {
      ;(window as unknown as { opened: string }).opened = String(url)
      return null
    }
  })
  await card(6).getByRole('button', { name: '提取音频' }).click()
  await notice('音频提取：调用 /api/live-agent/video/audio-extract', 5_000)
  expect(await page.evaluate(() => (window as unknown as { opened: unknown }).opened)).toBe('http://127.0.0.1:8020/api/live-agent/video/audio-extract')
})
