// axe-core over every route of the preview build in both themes: serious and critical
// violations fail, each named by rule, target, route and theme.
import { createRequire } from 'node:module'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { APP, contextWithSession, demoSession } from './app'

const axeSource: string = createRequire(import.meta.url)('axe-core').source

// route, and a text that shows once its content is there
const SIGNED_IN: Array<[string, string]> = [
  ['/chat', '发送'],
  ['/image', '生成图片'],
  ['/video', '生成视频'],
  ['/short-drama', '创建角色'],
  ['/oral', '我的作品'],
  ['/workbench', '提取文案'],
  ['/video-editor', '提取文案'],
  ['/publish', '生成封面'],
  ['/resources', '添加数字人'],
  ['/voice-manager', '开始训练'],
  ['/avatar-manager', '添加数字人'],
  ['/history', '制作记录'],
  ['/materials', '我的作品'],
  ['/operations', '运营'],
  ['/settings?panel=profile', '账户余额'],
  ['/settings?panel=referral', '我的推广'],
  ['/settings?panel=agent', '口播本地服务'],
  ['/settings?panel=about', '关于'],
  ['/no-such-page', '页面不存在'],
]

interface Violation {
  id: string
  impact: string | null
  nodes: Array<{ target: unknown[] }>
}

let browser: Browser
let member: BrowserContext
let visitor: BrowserContext

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  const session = await demoSession(inject('demo'))
  // a record in each generation history, so that its list is checked too
  const record = { id: 'a11y-1', taskId: 'a11y-1', status: 'failed', prompt: '无障碍检查', createdAt: new Date().toISOString(), images: [] }
  const histories = Object.fromEntries(
    ['image', 'video'].map((kind) => [`qel.desktop.${kind}.history.v1:${session.profile.id}`, JSON.stringify([record])]),
  )
  member = await contextWithSession(browser, session, histories)
  visitor = await browser.newContext()
})
afterAll(async () => {
  await browser?.close()
})

type Theme = 'dark' | 'light'

async function violations(page: Page, route: string, shows: string, theme: Theme = 'dark'): Promise<string[]> {
  await page.goto(`${APP}${route}`)
  await page.getByText(shows, { exact: false }).first().waitFor()
  await page.waitForLoadState('networkidle').catch(() => undefined)
  if (theme === 'light') {
    // the theme button's switch, with colours read once their transitions are over
    await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' })
    await page.evaluate(() => document.documentElement.classList.remove('dark'))
  }
  await page.addScriptTag({ content: axeSource })
  const found = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (o: unknown) => Promise<{ violations: Violation[] }> } }).axe
    return (await axe.run({ resultTypes: ['violations'] })).violations
  })
  return found
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.nodes.map((n) => `${route} (${theme}) ${v.id}: ${n.target.join(' ')}`))
}

describe.each<Theme>(['dark', 'light'])('accessibility, %s theme', (theme) => {
  it('the sign-in page', async () => {
    const page = await visitor.newPage()
    expect(await violations(page, '/login', 'QEL AI智能体', theme)).toEqual([])
    await page.close()
  })

  it('every signed-in route', { timeout: 180_000 }, async () => {
    const page = await member.newPage()
    const found: string[] = []
    for (const [route, shows] of SIGNED_IN) found.push(...(await violations(page, route, shows, theme)))
    expect(found).toEqual([])
    await page.close()
  })
})
