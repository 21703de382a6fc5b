// The local service panel in preview mode: the simulated download, start, logs, stop and uninstall.
import { afterAll, beforeAll, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { APP, contextWithSession, demoSession } from './app'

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

const state = () => page.locator('.service-state').innerText()
const notice = (text: string) => page.locator('.el-message', { hasText: text }).waitFor()

it('runs the simulated local service from the plug-in market', { timeout: 90_000 }, async () => {
  await page.goto(`${APP}/settings?panel=model`)
  await page.getByRole('heading', { name: '插件市场' }).waitFor()
  await expect.poll(state).toBe('待下载模型')
  expect(await page.locator('.mock-badge').innerText()).toBe('模拟')
  expect(await page.locator('.log-body').innerText()).toContain('浏览器预览模式：启动、模型下载与日志均为模拟演示')

  await page.getByRole('button', { name: '启动', exact: true }).click()
  await notice('正在准备口播本地服务资源，请保持网络畅通…')
  await expect.poll(state).toBe('准备中')
  await expect.poll(() => page.locator('.progress-text').innerText(), { timeout: 10_000 }).toMatch(/^正在下载：/)
  await page.screenshot({ path: '/tmp/qel-local-service-downloading.png', fullPage: true }).catch(() => {})

  await expect.poll(state, { timeout: 40_000 }).toBe('运行中（模拟）')
  await notice('本地口播服务已启动（模拟演示）')
  const log = page.locator('.log-body')
  await expect.poll(() => log.innerText()).toContain('[service] Uvicorn running on http://127.0.0.1:8020')
  expect(await log.locator('.log-line-progress').count()).toBeGreaterThan(8)

  await page.getByRole('button', { name: '停止', exact: true }).click()
  await notice('本地口播服务已停止（模拟）')
  await expect.poll(state).toBe('未运行')

  await page.getByRole('button', { name: '卸载模型' }).click()
  await page.locator('.el-message-box').getByRole('button', { name: '卸载模型' }).click()
  await notice('模型已卸载（模拟）')
  await expect.poll(state).toBe('待下载模型')
})
