// The account centre against the dev platform server: recharge, subscription, cards,
// profile and password. Each test has a member of its own.
import { Buffer } from 'node:buffer'
import { chromium, type Browser, type Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { APP, dev, lastCode } from './app'

const SESSION_KEY = 'qel.desktop.member-session.v1'
// an 8×8 red PNG
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/P8Fu7N9hAAAAAElFTkSuQmCC',
  'base64',
)

let browser: Browser
let page: Page
let members = 0

async function captcha(): Promise<Record<string, string>> {
  const { enabled, captchaId } = await dev<{ enabled: boolean; captchaId: string }>('/api/client/auth/captcha')
  if (!enabled) return {}
  const { answer } = await dev<{ answer: string }>(`/__dev/captcha-answer?captchaId=${captchaId}`)
  return { captchaId, captchaCode: answer }
}

async function newMember(password = 'Wallet12345') {
  const email = `wallet${++members}-${Date.now()}@example.com`
  await dev('/api/client/auth/register/send-code', { email, ...(await captcha()) })
  const session = await dev<Record<string, unknown>>('/api/client/auth/register', {
    email,
    code: await lastCode(email),
    password,
    agreedToTerms: true,
  })
  return { email, password, session }
}

// Opens the profile panel as a fresh member.
async function openWallet(address = '/settings?panel=profile') {
  const member = await newMember()
  const context = await browser.newContext()
  await context.addInitScript(
    ([key, value]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem(key, value)
        sessionStorage.setItem('seeded', '1')
      }
    },
    [SESSION_KEY, JSON.stringify(member.session)] as const,
  )
  page = await context.newPage()
  await page.goto(`${APP}${address}`)
  await page.getByRole('heading', { name: '账户余额' }).waitFor()
  return member
}

const balance = () => page.locator('.balance-value').innerText()
const storedBalance = () =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '{}').quota?.cashBalance, SESSION_KEY)

async function closeNotice(title: string) {
  const card = page.getByRole('alertdialog', { name: title })
  await card.waitFor()
  await card.getByRole('button').click()
  await card.waitFor({ state: 'detached' })
}

async function ledgerTitles(): Promise<string[]> {
  await page.getByRole('tab', { name: '余额流水' }).click()
  await page.getByRole('button', { name: '刷新流水' }).click()
  await page.locator('.entry').first().waitFor()
  return page.locator('.entry').evaluateAll((rows) =>
    rows.map((r) => [r.querySelector('.title')?.textContent, r.querySelector('.amount')?.textContent].join(' ')),
  )
}

// QEL_E2E_SHOTS=dir keeps a picture of each step, for looking at the page
async function shot(name: string) {
  const dir = process.env.QEL_E2E_SHOTS
  if (dir) await page.screenshot({ path: `${dir}/${name}.png`, fullPage: true })
}

beforeAll(async () => {
  const { inject } = await import('vitest')
  browser = await chromium.connect(inject('wsEndpoint'))
})
afterAll(async () => {
  await browser?.close()
})
afterEach(async () => {
  await page?.context().close()
})

describe('wallet', () => {
  it('recharges by demo confirmation, then the balance and the ledger show it', async () => {
    await openWallet()
    expect(await balance()).toBe('¥ 0.00')
    await page.getByRole('button', { name: /¥30\.00/ }).click()
    // the agreement comes first
    await page.getByText('请先阅读并同意《在线充值付款协议》后再充值').waitFor()
    const agreement = page.getByRole('dialog', { name: '在线充值付款协议' })
    await agreement.getByText('八、协议更新').waitFor()
    await shot('agreement')
    // agreeing goes on with the tier already chosen
    await agreement.getByRole('button', { name: '我已阅读并同意' }).click()
    await page.getByAltText('微信扫码支付').waitFor()
    await page.getByText('演示模式：微信扫码占位，可点击确认支付').waitFor()
    await shot('recharge')
    expect(await page.locator('.time-left').innerText()).toMatch(/^1[45]:\d\d后失效，请重新选择金额$/)
    await page.getByRole('button', { name: '演示确认支付' }).click()
    await page.getByText('实付 ¥30.00，到账 ¥33.00，余额已同步。').waitFor()
    await shot('paid')
    await closeNotice('支付成功')
    expect(await balance()).toBe('¥ 33.00')
    expect(await storedBalance()).toBe(33)
    expect(await ledgerTitles()).toEqual(['在线充值入账 +¥33.00'])
    await shot('ledger')
  })

  it('pays a second order on the payment page its code points to, and the poll sees it', async () => {
    // the balance banner's link: the recharge area is scrolled into view
    await openWallet('/settings?panel=profile#recharge')
    const tier = page.getByRole('button', { name: /¥10\.00/ })
    await expect.poll(() => tier.evaluate((el) => el.getBoundingClientRect().bottom <= window.innerHeight)).toBe(true)
    await page.locator('.agreement .el-checkbox').click()
    await page.getByRole('button', { name: /¥10\.00/ }).click()
    await page.getByAltText('微信扫码支付').waitFor()
    const orderNo = (await page.locator('.order-no').innerText()).replace('订单号 ', '')
    const payPage = await page.context().newPage()
    await payPage.goto(`http://127.0.0.1:8030/__dev/pay?order=${orderNo}`)
    await payPage.getByRole('button', { name: '确认支付' }).click()
    await payPage.getByText('已支付').first().waitFor()
    await payPage.close()
    await closeNotice('支付成功')
    expect(await balance()).toBe('¥ 10.00')
  })

  it('buys a plan from the balance and redeems a card', async () => {
    await openWallet()
    const { codes } = await dev<{ codes: string[] }>('/__dev/cards', { amount: 50 })
    await page.getByRole('tab', { name: '密卡兑换' }).click()
    await page.getByRole('button', { name: '立即兑换' }).click()
    await page.getByText('请输入兑换码', { exact: true }).last().waitFor()
    await page.getByPlaceholder('请输入兑换码').fill(codes[0])
    await page.getByRole('button', { name: '立即兑换' }).click()
    await page.getByText('兑换成功，余额已更新').waitFor()
    expect(await balance()).toBe('¥ 50.00')
    // the same card again
    await page.getByPlaceholder('请输入兑换码').fill(codes[0])
    await page.getByRole('button', { name: '立即兑换' }).click()
    await page.getByText('该兑换码已被使用').waitFor()

    await page.getByRole('tab', { name: '套餐订阅' }).click()
    await page.getByRole('button', { name: /体验周卡/ }).click()
    await page.getByText('订阅 体验周卡 · ¥29.00').waitFor()
    await page.getByRole('button', { name: '余额支付订阅' }).click()
    await page.getByText('订阅成功，套餐 体验周卡 已生效').waitFor()
    expect(await balance()).toBe('¥ 21.00')
    await page.locator('.quota-item', { hasText: '交流' }).getByText('300次 / 300次').waitFor()
    await page.locator('.balance-card').getByText('体验周卡').waitFor()
    await shot('subscription')
    // the month plan costs more than is left
    await page.getByRole('button', { name: /月度会员/ }).click()
    await page.getByText('余额不足，请先在线充值').waitFor()
    expect(await page.getByRole('button', { name: /余额支付升级/ }).isDisabled()).toBe(true)
    expect(await ledgerTitles()).toEqual(['订阅购买 -¥29.00', '密卡兑换入账 +¥50.00'])
  })
})

describe('profile', () => {
  it('changes the avatar and the nickname of a member who has neither yet', async () => {
    await openWallet()
    const chooser = page.waitForEvent('filechooser')
    await page.getByRole('button', { name: '点击上传头像' }).click()
    await (await chooser).setFiles({ name: 'a.png', mimeType: 'image/png', buffer: PNG })
    await page.getByText('头像已更新').waitFor()
    const src = await page.getByAltText('头像').getAttribute('src')
    expect(src).toMatch(/^http:\/\/127\.0\.0\.1:8030\/media\//)
    expect(await page.getByAltText('头像').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(8)

    const tooBig = page.waitForEvent('filechooser')
    await page.getByRole('button', { name: '修改头像' }).click()
    await (await tooBig).setFiles({ name: 'b.png', mimeType: 'image/png', buffer: Buffer.alloc(1048577) })
    await page.getByText('头像请小于 1MB').waitFor()

    await page.locator('.row', { hasText: '昵称' }).getByRole('button', { name: '修改' }).click()
    const dialog = page.getByRole('dialog', { name: '修改昵称' })
    await dialog.getByPlaceholder('请输入昵称').fill('  ')
    await dialog.getByRole('button', { name: '保存' }).click()
    await page.getByText('昵称不能为空').waitFor()
    await dialog.getByPlaceholder('请输入昵称').fill('钱包测试员')
    await dialog.getByRole('button', { name: '保存' }).click()
    await page.getByText('昵称已更新').waitFor()
    expect(await page.locator('.head-name').innerText()).toBe('钱包测试员')
    expect(await page.getByAltText('头像').getAttribute('src')).toBe(src)
  })

  it('changes the password by e-mail code, then signs in with the new one', async () => {
    const member = await openWallet()
    await page.getByRole('button', { name: '设置密码' }).click()
    const dialog = page.getByRole('dialog', { name: '修改密码' })
    await dialog.getByRole('button', { name: '发送验证码' }).click()
    await page.getByText('验证码已发送', { exact: true }).waitFor()
    await page.getByText('开发模式：验证码见服务端日志 [dev-mail]').waitFor()
    expect(await dialog.locator('.send-code').innerText()).toMatch(/^\d+s$/)
    await dialog.getByPlaceholder('请输入验证码').fill(await lastCode(member.email))
    await dialog.getByPlaceholder('至少 8 位，含字母和数字').fill('NewPass123')
    await dialog.getByPlaceholder('再次输入新密码').fill('NewPass12')
    await dialog.getByRole('button', { name: '确认修改' }).click()
    await page.getByText('两次输入的新密码不一致').waitFor()
    await shot('password')
    await dialog.getByPlaceholder('再次输入新密码').fill('NewPass123')
    await dialog.getByRole('button', { name: '确认修改' }).click()
    await page.getByText('密码已修改').waitFor()

    await page.getByRole('button', { name: '退出登录' }).click()
    await page.waitForURL(`${APP}/login`)
    await page.getByRole('tab', { name: '邮箱登录' }).click()
    const form = page.locator('form.el-form:visible')
    await form.getByPlaceholder('请输入邮箱').fill(member.email)
    await form.getByPlaceholder('请输入密码').fill('NewPass123')
    const picture = form.locator('img[alt="captcha"]')
    if (await picture.count()) throw new Error('the suite expects the captcha off')
    await form.getByRole('button', { name: '登录' }).click()
    await page.waitForURL((url) => url.pathname !== '/login')
  })
})
