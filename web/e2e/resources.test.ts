// The resources page in preview mode against the reference live-agent: a voice
// recorded from chromium's stand-in microphone and registered, and the figure list.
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

const notice = (text: string, timeout = 20_000) => page.locator('.el-message', { hasText: text }).first().waitFor({ timeout })
const voiceRow = (name: string) => page.locator('[data-test="voices"] li', { hasText: name })

async function record(seconds: number) {
  await page.getByRole('button', { name: '● 录音' }).click()
  await page.getByText(`● 录音中... ${seconds}s`).waitFor()
  await page.getByRole('button', { name: '■ 停止' }).click()
  await page.getByText('✓ 录音完成').waitFor()
}

it('records a voice, registers it and plays its sample', { timeout: 90_000 }, async () => {
  await page.goto(`${APP}/voice-manager`)
  await page.getByRole('heading', { name: '资源管理' }).waitFor()
  await expect.poll(() => page.title()).toBe('音色 - QEL AI智能体')
  await voiceRow('中文女').waitFor()
  const save = page.getByRole('button', { name: '保存音色' })

  await record(2)
  expect(await save.isDisabled()).toBe(true)
  await page.getByPlaceholder('请输入音色名称').fill('  我的录音 ')
  await save.click()
  await notice('新音色注册成功')
  expect(await page.getByPlaceholder('请输入音色名称').inputValue()).toBe('')
  expect(await page.getByText('✓ 录音完成').count()).toBe(0)

  const mine = voiceRow('我的录音')
  await mine.waitFor()
  expect(await mine.innerText()).toMatch(/ID: user-/)
  await mine.getByRole('button', { name: '试听' }).click()
  await mine.getByRole('button', { name: '播放中' }).waitFor()
  // the sample plays to its end without an error
  await mine.getByRole('button', { name: '试听' }).waitFor({ timeout: 20_000 })
  expect(await page.locator('.el-message', { hasText: '试听播放失败' }).count()).toBe(0)

  // a taken name is refused; the name and the recording stay for another try
  await record(1)
  await page.getByPlaceholder('请输入音色名称').fill('我的录音')
  await save.click()
  await notice('音色注册失败')
  expect(await page.getByPlaceholder('请输入音色名称').inputValue()).toBe('我的录音')
  await page.getByText('✓ 录音完成').waitFor()
  expect(await voiceRow('我的录音').count()).toBe(1)
})

it('adds a figure with an uploaded picture and removes it', { timeout: 60_000 }, async () => {
  await page.goto(`${APP}/avatar-manager`)
  await expect.poll(() => page.title()).toBe('数字人 - QEL AI智能体')
  const rows = page.locator('[data-test="figures"] li')
  await expect.poll(() => rows.allInnerTexts()).toHaveLength(4)
  expect(await rows.first().innerText()).toContain('示例-江天')

  const file = page.locator('[data-test="face-file"]')
  await file.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') })
  await notice('上传失败')
  expect(await page.getByPlaceholder('输入URL 或 点击上传').inputValue()).toBe('')

  await file.setInputFiles(FACE)
  await notice('上传成功')
  const url = await page.getByPlaceholder('输入URL 或 点击上传').inputValue()
  expect(url).toMatch(/^http:\/\/127\.0\.0\.1:8020\//)
  const add = page.getByRole('button', { name: '添加数字人' })
  expect(await add.isDisabled()).toBe(true)
  await page.getByPlaceholder('请输入名称').fill(' 主播小林 ')
  await add.click()
  await notice('已添加')
  const mine = rows.filter({ hasText: '主播小林' })
  await mine.locator('img').waitFor()
  await expect.poll(() => mine.locator('img').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0)

  await page.reload()
  await mine.waitFor()
  expect(await rows.count()).toBe(5)
  await rows.first().getByRole('button', { name: '删除' }).click()
  await notice('已删除')
  expect(await rows.count()).toBe(4)
  const stored = (await memberStored<{ name: string; faceUrl: string }[]>(page, 'qel.desktop.avatars.v1'))!
  expect(stored.map((f: { name: string }) => f.name)).toEqual(['示例-静琪', '示例-子轩', '示例-雨桐', '主播小林'])
  expect(stored[3].faceUrl).toBe(url)
  await page.screenshot({ path: '/tmp/qel-resources.png', fullPage: true }).catch(() => {})
})
