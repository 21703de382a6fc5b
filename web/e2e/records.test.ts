// The production records in preview mode: the records a workbench run against
// the reference live-agent made are counted, filtered, re-used and deleted.
import { afterAll, beforeAll, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { APP, contextWithSession, demoSession, memberStored } from './app'

const HISTORY_KEY = 'qel.desktop.live.agent.history.v1'
const EARLIER_FAILURE = {
  id: '1700000000000',
  time: '2023/11/15 06:13:20',
  kind: 'step4_generate',
  status: 'failed',
  script: '一条更早的失败记录',
  prompt: '',
  speakerId: '',
  audioUrl: '',
  videoUrl: '',
  extractedText: '',
  rewrittenText: '',
}

let browser: Browser
let context: BrowserContext
let page: Page

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  context = await contextWithSession(browser, await demoSession(inject('demo')), {
    [HISTORY_KEY]: JSON.stringify([EARLIER_FAILURE]),
  })
  page = await context.newPage()
})
afterAll(async () => {
  await context?.close()
  await browser?.close()
})

const notice = (text: string, timeout = 90_000) => page.locator('.el-message', { hasText: text }).first().waitFor({ timeout })
const card = (n: number) => page.locator(`[data-step="${n}"]`)
const listed = () => page.locator('[data-test="records"] li').allInnerTexts()
const counts = () => page.locator('.counts strong').allInnerTexts()

it('lists, filters, re-uses and deletes the records of a workbench run', { timeout: 180_000 }, async () => {
  const script = '今天分享一个做口播的小技巧：开头三秒先讲结论。'
  await page.goto(`${APP}/workbench`)
  await page.getByPlaceholder('请输入视频链接或文案').fill(script)
  await card(1).getByRole('button', { name: '提取文案' }).click()
  await notice('文案提取完成')
  await card(3).getByRole('button', { name: '声音生成' }).click()
  await notice('TTS 生成完成')
  const audioUrl = await card(3).locator('[data-test="audio-url"]').getAttribute('src')

  // the hub leads to the records; without a finished video it has no works yet
  await page.goto(`${APP}/oral`)
  await page.getByRole('heading', { name: '口播工作台' }).waitFor()
  await page.getByText('暂无作品').waitFor()
  await page.getByRole('link', { name: /记录/ }).first().click()
  await page.waitForURL(`${APP}/history`)
  await expect.poll(() => page.title()).toBe('制作记录 - QEL AI智能体')

  await expect.poll(counts).toEqual(['3', '2', '1', '0'])
  const all = await listed()
  expect(all.map((t) => t.match(/提取文案|声音生成|数字人生成/)?.[0])).toEqual(['声音生成', '提取文案', '数字人生成'])
  expect(all[0]).toContain('成功')
  expect(all[0]).toContain(script)

  await page.locator('.el-segmented').getByText('失败').click()
  await expect.poll(listed).toHaveLength(1)
  await page.locator('.el-segmented').getByText('成功').click()
  await expect.poll(listed).toHaveLength(2)

  // a fresh page: the workbench holds nothing until a record is re-used
  await page.reload()
  await page.locator('.el-segmented').getByText('全部').click()
  await page.locator('[data-test="records"] li').first().getByRole('button', { name: '重新使用' }).click()
  await notice('数据已加载，跳转到工作台', 10_000)
  await page.waitForURL(`${APP}/workbench`)
  expect(await page.getByPlaceholder('请输入视频链接或文案').inputValue()).toBe(script)
  expect(await page.getByPlaceholder('提取的文案显示在这里').inputValue()).toContain('开头三秒先讲结论')
  expect(await card(3).locator('[data-test="audio-url"]').getAttribute('src')).toBe(audioUrl)

  // the first failed record is the earlier one, not the first of the whole history
  await page.goto(`${APP}/history`)
  await page.locator('.el-segmented').getByText('失败').click()
  await page.locator('[data-test="records"] li').first().getByRole('button', { name: '删除' }).click()
  await notice('已删除', 10_000)
  await page.getByText('暂无制作记录').waitFor()
  expect(await counts()).toEqual(['2', '2', '0', '0'])
  const stored = (await memberStored<{ kind: string }[]>(page, HISTORY_KEY))!
  expect(stored.map((r: { kind: string }) => r.kind)).toEqual(['step3_tts', 'step1_extract'])
  await page.screenshot({ path: '/tmp/qel-records.png', fullPage: true }).catch(() => {})
})
