// The referral panel against the dev platform server: the invite link, the invite poster saved
// through the browser path, and withdrawals. Each test has members of its own.
import { Buffer } from 'node:buffer'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest'
import { APP, PLATFORM, dev, lastCode, promptsSetAside } from './app'

const SESSION_KEY = 'qel.desktop.member-session.v1'
// an 8×8 red PNG
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/P8Fu7N9hAAAAAElFTkSuQmCC',
  'base64',
)

let browser: Browser
let context: BrowserContext | undefined
let members = 0

interface Member {
  email: string
  token: string
  inviteCode: string
  session: Record<string, unknown>
}

async function call<T = Record<string, unknown>>(path: string, token: string, body?: unknown): Promise<T> {
  const response = await fetch(PLATFORM + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const envelope = (await response.json()) as { code: number; msg: string; data: T }
  if (envelope.code !== 200) throw new Error(`${path}: ${envelope.msg}`)
  return envelope.data
}

async function newMember(inviter?: Member, { bound = false, agent = false } = {}): Promise<Member> {
  const email = `referral${++members}-${Date.now()}@example.com`
  await dev('/api/client/auth/register/send-code', { email })
  const session = await dev<Record<string, unknown>>('/api/client/auth/register', {
    email,
    code: await lastCode(email),
    password: 'Referral12345',
    agreedToTerms: true,
    inviteCode: inviter?.inviteCode ?? '',
  })
  const token = session.token as string
  if (bound) {
    const { ticket } = await call<{ ticket: string }>('/api/client/account/wechat-mp/bind/create', token, {})
    await dev('/__dev/wechat-bind', { ticket })
  }
  if (agent) await dev('/__dev/referral/agent', { email })
  const inviteCode = (session.profile as { inviteCode: string }).inviteCode
  return { email, token, inviteCode, session }
}

async function pays(member: Member, amount: number) {
  const order = await call<{ orderNo: string }>('/api/client/recharge/online/create', member.token, { amount, payMethod: 'wechat' })
  await call(`/api/client/recharge/online/confirm-demo/${order.orderNo}`, member.token, {})
}

async function openReferral(member: Member, initScript?: () => void): Promise<Page> {
  context = await browser.newContext({ viewport: { width: 1440, height: 1000 }, acceptDownloads: true })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: APP })
  await context.addInitScript(
    ([key, value, quiet]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem(key, value)
        for (const [k, at] of Object.entries(quiet)) localStorage.setItem(k, at)
        sessionStorage.setItem('seeded', '1')
      }
    },
    [SESSION_KEY, JSON.stringify(member.session), promptsSetAside(member.session.profile)] as const,
  )
  if (initScript) await context.addInitScript(initScript)
  const page = await context.newPage()
  // a step that cannot happen fails with its own error, well before the test's time is up
  page.setDefaultTimeout(10_000)
  await page.goto(`${APP}/settings?panel=referral`)
  await page.getByRole('heading', { name: '人人都能分享推广，客户充值即可获得奖励' }).waitFor()
  return page
}

// QEL_E2E_SHOTS=dir keeps a picture of each step, for looking at the page
async function shot(page: Page, name: string) {
  const dir = process.env.QEL_E2E_SHOTS
  if (dir) await page.screenshot({ path: `${dir}/referral-${name}.png`, fullPage: true })
}

const promote = (page: Page) => page.locator('#pane-promote .figure')
const toast = (page: Page, text: string | RegExp) => page.locator('.el-message').filter({ hasText: text }).first()

// Width and height from a JPEG's frame header.
function jpegSize(bytes: Buffer): [number, number] {
  expect([...bytes.subarray(0, 3)]).toEqual([0xff, 0xd8, 0xff])
  for (let at = 2; at < bytes.length; ) {
    const marker = bytes[at + 1]
    const length = bytes.readUInt16BE(at + 2)
    if (marker >= 0xc0 && marker <= 0xc3) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)]
    at += 2 + length
  }
  throw new Error('no frame header')
}

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
})
afterAll(async () => {
  await browser?.close()
})
afterEach(async () => {
  await context?.close()
  context = undefined
})

describe('referral', () => {
  it('shows a member the way to agent and copies the invite link', async () => {
    const member = await newMember()
    await newMember(member)
    const page = await openReferral(member)
    await expect.poll(() => page.locator('.remaining').textContent()).toBe('49 人')
    expect(await page.locator('.invite-code').textContent()).toBe(member.inviteCode)
    const link = `${PLATFORM}/login?tab=register&invite=${member.inviteCode}`
    expect(await page.locator('.invite-link').textContent()).toBe(link)
    expect(await page.locator('.rate-box').textContent()).toBe('升级代理后分佣比例一级 8% · 二级 3%')
    await page.getByRole('button', { name: '复制链接' }).click()
    await toast(page, '邀请链接已复制').waitFor()
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(link)
    await shot(page, 'member')
    await page.getByRole('tab', { name: '推广数据' }).click()
    await page.getByText('当前提成：一级 5% · 二级 2%').waitFor()
    // a member without an upline group has no agent tools
    expect(await page.getByRole('tab', { name: /代理工具/ }).count()).toBe(0)
  })

  it('composes an invite poster on a template and saves it through the browser', async () => {
    const member = await newMember()
    // the download link is the path a browser without the save-file picker takes
    const page = await openReferral(member, () => {
      Object.defineProperty(window, 'showSaveFilePicker', { value: undefined })
    })
    await page.getByRole('button', { name: '分享海报' }).click()
    const picker = page.getByRole('dialog', { name: '选择海报背景' })
    await picker.getByRole('button', { name: '朝霞橙' }).waitFor()
    await picker.locator('input[type=file]').setInputFiles({ name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('x') })
    await toast(page, '请上传图片文件').waitFor()
    await shot(page, 'picker')
    await picker.getByRole('button', { name: '朝霞橙' }).click()

    const preview = page.getByRole('dialog', { name: '邀请海报预览' })
    const save = preview.getByRole('button', { name: '保存海报' })
    await expect.poll(() => save.isEnabled(), { timeout: 10_000 }).toBe(true)
    expect(await preview.getByText('二维码高度 9.0%').count()).toBe(1)
    // dragged far past the right edge, the pad stops at it
    const pad = preview.locator('.pad')
    const box = (await pad.boundingBox())!
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    await page.mouse.move(box.x + 2000, box.y + box.height / 2, { steps: 4 })
    await page.mouse.up()
    const frame = (await preview.locator('.frame').boundingBox())!
    const moved = (await pad.boundingBox())!
    expect(Math.abs(moved.x + moved.width - (frame.x + frame.width))).toBeLessThan(1.5)
    await expect.poll(() => save.isEnabled(), { timeout: 10_000 }).toBe(true)
    await shot(page, 'preview')

    const [download] = await Promise.all([page.waitForEvent('download'), save.click()])
    const fileName = `qel-invite-poster-${member.inviteCode}.jpg`
    expect(download.suggestedFilename()).toBe(fileName)
    await toast(page, `海报已保存：${fileName}`).waitFor()
    const folder = mkdtempSync(join(tmpdir(), 'qel-poster-'))
    try {
      await download.saveAs(join(folder, fileName))
      expect(jpegSize(readFileSync(join(folder, fileName)))).toEqual([750, 1334])
    } finally {
      rmSync(folder, { recursive: true, force: true })
    }
  })

  it('lets an agent ask for a withdrawal that waits for review', async () => {
    const agent = await newMember(undefined, { bound: true, agent: true })
    await pays(await newMember(agent), 200)
    const page = await openReferral(agent)
    await page.getByText('您已是平台代理商 · 一级 8% · 二级 3%').waitFor()
    await expect.poll(() => promote(page).nth(0).textContent()).toBe('可提现金额¥ 16.00')
    await page.getByRole('button', { name: '申请提现' }).click()
    const dialog = page.getByRole('dialog', { name: '申请推广提现' })
    await dialog.getByText('当前可提现金额 ¥16.00，最低提现 ¥10.00。').waitFor()
    expect(await dialog.getByRole('spinbutton').inputValue()).toBe('16.00')
    await shot(page, 'withdraw')
    await dialog.getByRole('button', { name: '提交申请' }).click()
    await toast(page, '提现申请已提交，等待管理员审核').waitFor()
    const record = page.locator('.withdrawal').first()
    await expect.poll(() => record.textContent()).toMatch(/^¥ 16\.00.*待审核$/)
    await expect.poll(() => promote(page).nth(1).textContent()).toBe('提现中¥ 16.00')
    expect(await page.getByRole('button', { name: '申请提现' }).isDisabled()).toBe(true)

    const [pending] = await dev<{ withdrawNo: string; email: string }[]>('/__dev/referral/withdrawals').then((all) =>
      all.filter((w) => w.email === agent.email),
    )
    await dev(`/__dev/referral/withdrawals/${pending.withdrawNo}`, { status: 'approved' })
    await page.getByRole('button', { name: '刷新', exact: true }).click()
    await expect.poll(() => record.textContent()).toMatch(/已通过$/)
  })

  it('lets an agent buy a card from the balance and put up its group for review', async () => {
    const agent = await newMember(undefined, { agent: true })
    // ¥100 with its ¥20 bonus
    await pays(agent, 100)
    const page = await openReferral(agent)
    await page.getByRole('tab', { name: /代理工具/ }).click()
    const tools = page.locator('#pane-tools')
    await tools.getByRole('button', { name: /付 ¥100\.00/ }).click()
    await toast(page, /^购码成功：QEL-/).waitFor()
    await expect.poll(() => tools.locator('.card').first().textContent()).toMatch(/^QEL-.*付 ¥100\.00 · 到账 ¥115\.00 · 未使用复制$/)
    await expect.poll(() => page.locator('.entry-meta').first().textContent()).toBe('余额 ¥20.00')

    await tools.locator('input[type=file]').setInputFiles({ name: 'group.png', mimeType: 'image/png', buffer: PNG })
    await toast(page, '二维码已上传').waitFor()
    await tools.getByAltText('交流群二维码').waitFor()
    await tools.getByPlaceholder('例如：QEL AI 创作交流群').fill('创作交流群')
    await tools.locator('.el-switch').click()
    expect(await tools.getByRole('switch', { name: '展示开关' }).isChecked()).toBe(true)
    await tools.getByRole('button', { name: '保存交流群' }).click()
    await toast(page, '交流群信息已保存').waitFor()
    await tools.getByText('待审核').waitFor()
    await shot(page, 'tools')
  })

  it('asks an agent without WeChat to bind it before withdrawing', async () => {
    const agent = await newMember(undefined, { agent: true })
    await pays(await newMember(agent), 200)
    const page = await openReferral(agent)
    await page.getByRole('button', { name: '申请提现' }).click()
    await toast(page, '请先绑定微信服务号后再提现').waitFor()
    await page.getByRole('dialog', { name: '绑定微信服务号' }).getByAltText('微信服务号绑定二维码').waitFor()
  })
})
