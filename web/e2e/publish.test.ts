// The hub and the publishing page in preview mode: finished videos from the
// stored records, the shared publishing fields and the cover upload.
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { APP, contextWithSession, demoSession } from './app'

const FACE = fileURLToPath(new URL('../../live-agent/model_files/default_face.jpg', import.meta.url))

const record = (i: number, fields: Record<string, string> = {}) => ({
  id: String(1700000000000 + i),
  time: `2023/11/15 06:${String(59 - i).padStart(2, '0')}:00`,
  kind: 'step5_edit',
  status: 'success',
  script: '',
  prompt: '',
  speakerId: '',
  audioUrl: '',
  videoUrl: `http://127.0.0.1:8020/api/live-agent/files/video/v${i}.mp4`,
  extractedText: '',
  rewrittenText: `第${i}条口播作品的改写文案，足够长以便在作品卡片上被截断显示出省略号`,
  ...fields,
})
const history = [record(0, { status: 'failed' }), record(1, { videoUrl: '' }), ...Array.from({ length: 12 }, (_, i) => record(i + 2))]

let browser: Browser
let context: BrowserContext
let page: Page

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  context = await contextWithSession(browser, await demoSession(inject('demo')), {
    'qel.desktop.live.agent.history.v1': JSON.stringify(history),
  })
  page = await context.newPage()
})
afterAll(async () => {
  await context?.close()
  await browser?.close()
})

const notice = (text: string) => page.locator('.el-message', { hasText: text }).first().waitFor({ timeout: 20_000 })

it('shows the latest works on the hub and the finished videos for publishing', { timeout: 60_000 }, async () => {
  await page.goto(`${APP}/oral`)
  await page.getByRole('heading', { name: '口播工作台' }).waitFor()
  const works = page.locator('.work')
  await expect.poll(() => works.count()).toBe(6)
  expect(await works.first().locator('strong').innerText()).toBe(history[2].rewrittenText.slice(0, 32) + '...')
  expect(await works.first().innerText()).toContain('视频剪辑 · 2023-11-15 06:57')

  await page.screenshot({ path: '/tmp/qel-oral.png', fullPage: true }).catch(() => {})
  await page.getByRole('link', { name: /发布/ }).click()
  await page.getByRole('heading', { name: '发布管理' }).waitFor()
  const rows = page.locator('[data-test="history-videos"] li')
  await expect.poll(() => rows.count()).toBe(10)
  expect(await rows.first().innerText()).toContain('v2.mp4')
  await page.getByText('暂无预览').waitFor()
  expect(await page.locator('[data-test="clock"]').innerText()).toBe('0:00 / 0:00')
  expect(await page.getByRole('button', { name: '播放' }).isDisabled()).toBe(true)

  await page.getByPlaceholder('输入发布账号').fill('我的抖音号')
  await rows.nth(3).getByRole('button', { name: '发布' }).click()
  await notice('发布功能后端暂未实现，请手动操作')
  expect(await page.getByPlaceholder('输入发布账号').inputValue()).toBe('')

  await page.locator('[data-test="cover-file"]').setInputFiles(FACE)
  await notice('上传成功')
  expect(await page.getByPlaceholder('输入或上传').inputValue()).toMatch(/^http:\/\/127\.0\.0\.1:8020\/.*\.jpg$/)
  // the title drawn on the uploaded picture
  await page.locator('.settings input').nth(3).fill('封面上的标题')
  await page.getByRole('button', { name: '生成封面' }).click()
  await notice('封面任务已提交')

  await page.screenshot({ path: '/tmp/qel-publish.png', fullPage: true }).catch(() => {})

  // the fields are the workbench's own
  await page.getByPlaceholder('输入发布账号').fill('douyin')
  await page.getByRole('link', { name: /口播/ }).first().click()
  await page.getByRole('link', { name: /口播创作/ }).click()
  await page.getByRole('heading', { name: '口播工作室' }).waitFor()
  expect(await page.getByPlaceholder('输入视频描述').inputValue()).toBe('封面上的标题')
  expect(await page.locator('[data-step="7"] .el-select__placeholder').first().innerText()).toBe('抖音')
  // and the cover export of the workbench leads back here
  await page.getByRole('button', { name: '封面导出' }).click()
  await page.getByRole('heading', { name: '发布管理' }).waitFor()
  expect(await page.getByPlaceholder('输入或上传').inputValue()).toMatch(/\.jpg$/)
})

it('lists the finished videos when opened straight after a reload', { timeout: 30_000 }, async () => {
  const fresh = await context.newPage()
  await fresh.goto(`${APP}/publish`)
  await fresh.getByRole('heading', { name: '发布管理' }).waitFor()
  await expect.poll(() => fresh.locator('[data-test="history-videos"] li').count()).toBe(10)
  await fresh.close()
})
