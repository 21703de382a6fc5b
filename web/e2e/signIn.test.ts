import { chromium, type Browser, type Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest'
import { APP as APP_ORIGIN, PLATFORM, dev, lastCode, solveCaptcha, watchPlatform, type Watched } from './app'

const DEMO = inject('demo')

let browser: Browser
let watched: Watched
let startPolicy: Record<string, unknown>
let page: Page
let accounts = 0

const visibleForm = () => page.locator('form.el-form:visible')
const tabNames = () => page.locator('.el-tabs__item').allInnerTexts()
const activeTab = () => page.locator('.el-tabs__item.is-active').innerText()

async function signedInToken(): Promise<string> {
  return page.evaluate(() => JSON.parse(localStorage.getItem('qel.desktop.member-session.v1') ?? '{}').token ?? '')
}

async function scanAsNewWeChatUser() {
  await page.getByAltText('微信服务号二维码').waitFor()
  const scan = await page.context().newPage()
  await scan.goto(`${PLATFORM}/__dev/wechat-scan?ticket=${watched.tickets.at(-1)}`)
  await scan.locator('form', { hasText: '以新微信用户扫码' }).getByRole('button', { name: '扫码' }).click()
  await scan.waitForLoadState()
  await scan.close()
  await page.getByText('微信已扫码，请完成账号关联').waitFor()
}

async function sendCode(email: string): Promise<string> {
  await visibleForm().getByRole('button', { name: '发送验证码' }).click()
  await page.getByText('验证码已发送，请查收邮箱').waitFor()
  return lastCode(email)
}

// A member made through the platform itself, for the tests that change a password.
async function registeredMember(password: string): Promise<string> {
  const email = `member${++accounts}-${Date.now()}@example.com`
  const captcha = async () => {
    const { captchaId } = await dev<{ captchaId: string }>('/api/client/auth/captcha')
    const { answer } = await dev<{ answer: string }>(`/__dev/captcha-answer?captchaId=${captchaId}`)
    return { captchaId, captchaCode: answer }
  }
  await dev('/api/client/auth/register/send-code', { email, ...(await captcha()) })
  const code = await lastCode(email)
  await dev('/api/client/auth/register', { email, code, password, inviteCode: '', agreedToTerms: true })
  return email
}

beforeAll(async () => {
  browser = await chromium.connect(inject('wsEndpoint'))
  startPolicy = await dev('/__dev/policy')
})
afterAll(async () => {
  // the other suites expect the server as it started
  const { captchaEnabled, inviteRequired, wechatMpQrLoginEnabled } = startPolicy
  await dev('/__dev/policy', { captchaEnabled, inviteRequired, wechatMpQrLoginEnabled })
  await browser?.close()
})
beforeEach(async () => {
  await dev('/__dev/policy', { captchaEnabled: true, inviteRequired: false, wechatMpQrLoginEnabled: true })
  page = await (await browser.newContext()).newPage()
  watched = watchPlatform(page)
})
afterEach(async () => {
  await page.context().close()
})

describe('sign-in page', () => {
  it('signs in by e-mail with a captcha and returns to the page asked for', async () => {
    await page.goto(`${APP_ORIGIN}/operations`)
    await page.waitForURL(`${APP_ORIGIN}/login?redirect=%2Foperations`)
    await page.getByRole('tab', { name: '邮箱登录' }).click()
    const form = visibleForm()
    await form.getByPlaceholder('请输入邮箱').fill(` ${DEMO.email} `)
    await form.getByPlaceholder('请输入密码').fill(DEMO.password)
    await solveCaptcha(page, watched, form)
    await form.getByRole('button', { name: '登录' }).click()
    await page.waitForURL(`${APP_ORIGIN}/operations`)
    expect(await page.title()).toBe('运营 - QEL AI智能体')
    expect(await signedInToken()).not.toBe('')
  })

  it('registers a new WeChat user after the scan and signs in', async () => {
    await page.goto(`${APP_ORIGIN}/login`)
    await scanAsNewWeChatUser()
    await page.getByText('请选择下一步操作').waitFor()
    await page.getByRole('button', { name: /立即注册/ }).click()
    const form = visibleForm()
    const email = `wechat-${Date.now()}@example.com`
    await form.getByPlaceholder('请输入邮箱', { exact: true }).fill(email)
    await solveCaptcha(page, watched, form)
    const code = await sendCode(email)
    await page.getByText('开发模式：验证码已写入服务端日志，请让运维查看 online-agent 控制台。').waitFor()
    await form.getByPlaceholder('请输入邮箱验证码').fill(code)
    await form.getByPlaceholder('至少 8 位，含字母和数字').fill('Wechat1234')
    await form.getByPlaceholder('再次输入密码').fill('Wechat1234')
    await form.getByRole('button', { name: '验证并注册绑定' }).click()
    await page.waitForURL(`${APP_ORIGIN}/chat`)
    expect(await signedInToken()).not.toBe('')
    // the chat page (or its placeholder) in the shell, its navigation item active
    await page.locator('.nav-item.active').getByText('交流').waitFor()
    expect(await page.title()).toBe('交流 - QEL AI智能体')
    expect(await page.getByText('页面不存在').count()).toBe(0)
  })

  it('binds an existing account after the scan', async () => {
    await page.goto(`${APP_ORIGIN}/login?redirect=%2Foperations`)
    await scanAsNewWeChatUser()
    await page.getByRole('button', { name: /已有账号/ }).click()
    const form = visibleForm()
    await form.getByPlaceholder('请输入已有账号邮箱').fill(DEMO.email)
    await form.getByPlaceholder('请输入密码').fill(DEMO.password)
    await solveCaptcha(page, watched, form)
    await form.getByRole('button', { name: '绑定并登录' }).click()
    await page.waitForURL(`${APP_ORIGIN}/operations`)
    expect(await signedInToken()).not.toBe('')
  })

  it('resets a password, then signs in with the new one', async () => {
    const email = await registeredMember('Before1234')
    await page.goto(`${APP_ORIGIN}/login`)
    await page.getByRole('tab', { name: '邮箱登录' }).click()
    await page.getByText('忘记密码？').click()
    expect(await activeTab()).toBe('找回密码')
    let form = visibleForm()
    await form.getByPlaceholder('请输入注册邮箱').fill(email)
    await solveCaptcha(page, watched, form)
    const code = await sendCode(email)
    await form.getByPlaceholder('请输入邮箱验证码').fill(code)
    await form.getByPlaceholder('至少 8 位，含字母和数字').fill('After12345')
    await form.getByPlaceholder('再次输入新密码').fill('After12345')
    await form.getByRole('button', { name: '重置密码' }).click()
    await page.getByText('密码已重置，请登录').waitFor()

    expect(await activeTab()).toBe('邮箱登录')
    expect(await tabNames()).not.toContain('找回密码')
    form = visibleForm()
    expect(await form.getByPlaceholder('请输入邮箱').inputValue()).toBe(email)
    expect(await form.getByPlaceholder('请输入密码').inputValue()).toBe('')
    await form.getByPlaceholder('请输入密码').fill('After12345')
    await solveCaptcha(page, watched, form)
    await form.getByRole('button', { name: '登录' }).click()
    await page.waitForURL(`${APP_ORIGIN}/chat`)
  })

  it('with QR sign-in off shows only e-mail sign-in and registration', async () => {
    await dev('/__dev/policy', { wechatMpQrLoginEnabled: false })
    await page.goto(`${APP_ORIGIN}/login`)
    await page.getByRole('tab', { name: '注册' }).waitFor()
    expect(await tabNames()).toEqual(['邮箱登录', '注册'])
    expect(await activeTab()).toBe('邮箱登录')
    await expect(page.getByText('还没有账号？').count()).resolves.toBe(0)
  })

  it('takes the invite code from the address, locked, in registration mode', async () => {
    await page.goto(`${APP_ORIGIN}/login?invite=12-34-56`)
    expect(await activeTab()).toBe('微信扫码登录')
    await scanAsNewWeChatUser()
    // straight to the registration step
    const invite = visibleForm().getByPlaceholder('6位数字邀请码（选填）')
    expect(await invite.inputValue()).toBe('123456')
    expect(await invite.isDisabled()).toBe(true)
    expect(await page.getByText('请选择下一步操作').count()).toBe(0)

    await dev('/__dev/policy', { wechatMpQrLoginEnabled: false, inviteRequired: true })
    await page.goto(`${APP_ORIGIN}/login?inviteCode=654321`)
    await page.getByRole('tab', { name: '注册' }).waitFor()
    expect(await activeTab()).toBe('注册')
    const field = visibleForm().getByPlaceholder('请输入6位数字邀请码')
    expect(await field.inputValue()).toBe('654321')
    expect(await field.isDisabled()).toBe(true)
    await page.getByText('邀请码（必填）').waitFor()
  })
})
