import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { contextWithSession, demoSession } from './app'

const APP = 'http://127.0.0.1:1420'
const SESSION_KEY = 'qel.desktop.member-session.v1'

let browser: Browser

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
})
afterAll(async () => {
  await browser?.close()
})

describe('signed out', () => {
  it('sends a visit of the image page to sign-in with the page as one encoded redirect', async () => {
    const page = await browser.newPage()
    await page.goto(`${APP}/image?x=1&y=2`)
    await page.waitForURL(/\/login/)
    expect(page.url()).toBe(`${APP}/login?redirect=%2Fimage%3Fx%3D1%26y%3D2`)
    expect(await page.title()).toBe('登录 - QEL AI智能体')
    await expect.poll(() => page.locator('h1').textContent()).toBe('QEL AI智能体')
    await page.close()
  })

  it("styles the kit's components on the sign-in page with their own style sheets", async () => {
    const page = await browser.newPage()
    await page.goto(`${APP}/login`)
    await page.locator('.el-tabs').waitFor()
    // each variable is set only by its component's sheet
    for (const [selector, variable] of [
      ['.el-button', '--el-button-bg-color'],
      ['.el-input', '--el-input-text-color'],
      ['.el-tabs', '--el-tabs-header-height'],
      ['.el-form', '--el-form-label-font-size'],
      ['.el-form-item', '--el-form-item-margin-bottom'],
      ['.el-checkbox', '--el-checkbox-font-size'],
    ]) {
      const value = await page.locator(selector).first().evaluate((e, v) => getComputedStyle(e).getPropertyValue(v), variable)
      expect(value, selector).not.toBe('')
    }
    await page.close()
  })

  it('clears a token the platform server rejects and asks to sign in again', async () => {
    const context = await contextWithSession(browser, { token: 'not-a-real-token', profile: null, quota: null })
    const page = await context.newPage()
    await page.goto(`${APP}/operations`)
    await page.waitForURL(/\/login/)
    expect(page.url()).toBe(`${APP}/login?redirect=%2Foperations`)
    await expect.poll(() => page.locator('.el-message').textContent()).toContain('登录已失效，请重新登录')
    expect(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY)).toBeNull()
    await context.close()
  })
})

describe('signed in', () => {
  let context: BrowserContext
  let page: Page

  beforeAll(async () => {
    context = await contextWithSession(browser, await demoSession(inject('demo')))
    page = await context.newPage()
  })
  afterAll(async () => {
    await context.close()
  })

  it('shows the not-found page and its title for an unknown path', async () => {
    await page.goto(`${APP}/no/such/page`)
    await page.getByText('页面不存在', { exact: true }).waitFor()
    expect(await page.title()).toBe('页面不存在 - QEL AI智能体')
    expect(await page.locator('.center-card').innerText()).toContain('当前地址无效或功能尚未开放')
    await page.getByRole('button', { name: '返回交流' }).click()
    await page.waitForURL(`${APP}/chat`)
  })

  it('highlights the current item of the side navigation', async () => {
    await page.goto(`${APP}/no/such/page`)
    await page.getByRole('link', { name: '运营' }).click()
    await page.getByText('用于账号运营、发布策略和数据看板。').waitFor()
    expect(page.url()).toBe(`${APP}/operations`)
    expect(await page.title()).toBe('运营 - QEL AI智能体')
    expect(await page.locator('.nav-item.active').allInnerTexts()).toEqual(['运营'])
  })

  it('a long page scrolls in the shell box; back and forward find it where it was left', async () => {
    await page.setViewportSize({ width: 1280, height: 720 })
    await page.goto(`${APP}/workbench`)
    await page.getByRole('button', { name: '提取文案' }).waitFor()
    const box = page.locator('.shell-content')
    const top = () => box.evaluate((b) => b.scrollTop)
    // the document never scrolls and the background is the window's size, however far the box is scrolled
    const frame = () =>
      page.evaluate(() => {
        const doc = document.scrollingElement!
        const bg = document.querySelector('.page-background')!.getBoundingClientRect()
        return { document: [doc.scrollTop, doc.scrollHeight], background: [bg.top, bg.height], nav: document.querySelector('.side-nav')!.getBoundingClientRect().top }
      })
    const still = { document: [0, 720], background: [0, 720], nav: 0 }
    expect(await box.evaluate((b) => b.scrollHeight - b.clientHeight)).toBeGreaterThan(300)
    // over a part of the page that no inner box scrolls
    const [x, y] = await box.evaluate((b) => {
      const r = b.getBoundingClientRect()
      for (let y = r.top + 40; y < r.bottom - 40; y += 20) {
        let el = document.elementFromPoint(r.left + r.width / 2, y)
        while (el && el !== b && !(el.scrollHeight > el.clientHeight && /auto|scroll/.test(getComputedStyle(el).overflowY))) el = el.parentElement
        if (el === b) return [r.left + r.width / 2, y]
      }
      throw new Error('no point')
    })
    await page.mouse.move(x, y)
    await page.mouse.wheel(0, 200)
    await expect.poll(top).toBeGreaterThan(0)
    await page.keyboard.press('PageDown')
    await expect.poll(top).toBeGreaterThan(200)
    expect(await frame()).toEqual(still)

    // a select's list opened in the scrolled page stays under its field as the page scrolls on
    const field = page.locator('.el-select', { has: page.getByRole('combobox', { name: '方言' }) })
    await field.scrollIntoViewIfNeeded()
    await field.click()
    const list = page.locator('.el-select__popper:visible')
    await list.waitFor()
    const gap = async () => (await list.boundingBox())!.y - (await field.boundingBox())!.y
    const before = await gap()
    await page.mouse.wheel(0, -120)
    await expect.poll(async () => Math.abs((await gap()) - before)).toBeLessThan(2)
    await page.keyboard.press('Escape')
    const left = await top()
    expect(left).toBeGreaterThan(0)

    await page.getByRole('link', { name: '运营' }).click()
    await page.getByText('用于账号运营、发布策略和数据看板。').waitFor()
    expect(await top()).toBe(0)
    await page.goBack()
    await page.getByRole('button', { name: '提取文案' }).waitFor()
    await expect.poll(top).toBe(left)
    await page.goForward()
    await page.getByText('用于账号运营、发布策略和数据看板。').waitFor()
    expect(await top()).toBe(0)
    expect(await frame()).toEqual(still)
  })

  it('switches between dark and light with the theme button', async () => {
    await page.goto(`${APP}/operations`)
    const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'))
    expect(await isDark()).toBe(true)
    await page.getByRole('button', { name: '切换到亮色模式' }).click()
    expect(await isDark()).toBe(false)
    await page.getByRole('button', { name: '切换到暗色模式' }).click()
    expect(await isDark()).toBe(true)
  })
})
