import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { memberSession } from '@/core/session'
import { deferred, fakePlatform, type Answer } from '@/test_support/fakePlatform'
import LoginPage from './LoginPage.vue'
import { ONLY_EMAIL_REMEMBERED, REMEMBERED_LOGIN_KEY } from './rememberedLogin'

const blank = { render: () => null }
let wrapper: VueWrapper | undefined

function platform(more: Record<string, () => Answer> = {}) {
  let n = 0
  return fakePlatform({
    'GET /api/client/account/profile': () => ({ id: 1 }),
    'GET /api/client/auth/policy': () => ({ captchaEnabled: true, inviteRequired: false, wechatMpQrLoginEnabled: true }),
    'GET /api/client/auth/captcha': () => ({ enabled: true, captchaId: `c${++n}`, imageBase64: 'data:image/png;base64,AA' }),
    'POST /api/client/auth/wechat-mp/qr-login/create': () => ({ ticket: `t${++n}`, qrUrl: 'data:image/png;base64,QR' }),
    'GET /api/client/auth/wechat-mp/qr-login/status': () => ({ status: 'pending' }),
    'POST /api/client/auth/register/send-code': () => ({ devMode: true }),
    ...more,
  })
}

const toasts = () => [...document.querySelectorAll('.el-message')].map((el) => el.textContent?.trim())

async function signInByEmail(remember: boolean) {
  await wrapper!.find('#tab-email').trigger('click')
  const pane = wrapper!.find('#pane-email')
  await pane.find('input[placeholder="请输入邮箱"]').setValue('m@example.com')
  await pane.find('input[placeholder="请输入密码"]').setValue('Secret123')
  if (remember) await pane.find('.el-checkbox input').setValue(true)
  await pane.find('form').trigger('submit')
  await flushPromises()
}

async function openAt(path: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/login', component: LoginPage },
      { path: '/chat', component: blank },
      { path: '/operations', component: blank },
    ],
  })
  await router.push(path)
  wrapper = mount({ template: '<RouterView />' }, { global: { plugins: [router] }, attachTo: document.body })
  await vi.advanceTimersByTimeAsync(0)
  await flushPromises()
  return router
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  memberSession.value = null
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.querySelectorAll('.el-message').forEach((el) => el.remove())
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('sign-in page', () => {
  it('goes straight on when already signed in', async () => {
    const calls = platform().calls
    memberSession.value = { token: 'tok', profile: {}, quota: null }
    const router = await openAt('/login?redirect=/operations')
    expect(router.currentRoute.value.fullPath).toBe('/operations')
    expect(calls.filter((c) => c.path.includes('/auth/'))).toEqual([])
  })

  it('fills the e-mail form from a remembered record and moves its plain password out', async () => {
    platform()
    localStorage.setItem(REMEMBERED_LOGIN_KEY, JSON.stringify({ email: 'm@example.com', password: 'Secret123' }))
    await openAt('/login')
    const inputs = wrapper!.findAll('input')
    expect(inputs.map((i) => i.element.value)).toEqual(expect.arrayContaining(['m@example.com', 'Secret123']))
    const remember = wrapper!.findAll('label.el-checkbox').find((l) => l.text() === '记住密码')!
    expect(remember.classes()).toContain('is-checked')
    // preview mode: no protected store, so only the e-mail stays
    expect(JSON.parse(localStorage.getItem(REMEMBERED_LOGIN_KEY)!)).toEqual({ email: 'm@example.com' })
  })

  it('drops an e-mail answer that arrives after the QR sign-in', async () => {
    const answer = deferred()
    let scanned = false
    const qrSession = { token: 'qr-token', profile: { id: 1 }, quota: null }
    platform({
      'POST /api/client/auth/login': () => answer.promise,
      'GET /api/client/auth/wechat-mp/qr-login/status': () =>
        scanned ? { status: 'confirmed', result: { status: 'confirmed', ...qrSession } } : { status: 'pending' },
    })
    const router = await openAt('/login')
    await signInByEmail(true)
    scanned = true
    await vi.advanceTimersByTimeAsync(1800)
    expect(router.currentRoute.value.path).toBe('/chat')
    expect(memberSession.value?.token).toBe('qr-token')

    answer.resolve({ token: 'email-token', profile: { id: 2 }, quota: null })
    await vi.advanceTimersByTimeAsync(0)
    expect(memberSession.value?.token).toBe('qr-token')
    expect(JSON.parse(localStorage.getItem('qel.desktop.member-session.v1')!).token).toBe('qr-token')
    expect(toasts()).toEqual(['微信登录成功'])
    expect(localStorage.getItem(REMEMBERED_LOGIN_KEY)).toBeNull()
  })

  it('signs in when "记住密码" finds no secret store, and says only the e-mail was kept', async () => {
    platform({ 'POST /api/client/auth/login': () => ({ token: 'tok', profile: { id: 1 }, quota: null }) })
    const router = await openAt('/login?redirect=/operations')
    await signInByEmail(true)
    expect(router.currentRoute.value.path).toBe('/operations')
    expect(toasts()).toEqual(['登录成功', ONLY_EMAIL_REMEMBERED])
    expect(JSON.parse(localStorage.getItem(REMEMBERED_LOGIN_KEY)!)).toEqual({ email: 'm@example.com' })
  })

  it('every form submits on Enter (its checks run)', async () => {
    platform({
      'GET /api/client/auth/wechat-mp/qr-login/status': () => ({ status: 'pending', result: { action: 'need_bind' } }),
    })
    await openAt('/login?tab=register')
    await wrapper!.findAll('.account-card')[1].trigger('click')
    const form = wrapper!.findAll('#pane-wechat form').find((f) => f.text().includes('验证并注册绑定'))!
    await form.trigger('submit')
    await flushPromises()
    expect(toasts()).toEqual(['请完整填写邮箱、验证码和密码'])
  })

  it('leaving the page stops polling and the countdown', async () => {
    const calls = platform().calls
    await openAt('/login')
    expect(wrapper!.find('img[alt="微信服务号二维码"]').exists()).toBe(true)
    expect(wrapper!.text()).toContain('剩余 300 秒自动刷新')
    wrapper!.unmount()
    wrapper = undefined
    const made = calls.length
    await vi.advanceTimersByTimeAsync(400_000)
    expect(calls.length).toBe(made)
  })
})
