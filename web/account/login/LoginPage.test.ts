import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { memberSession } from '@/core/session'
import { fakePlatform } from '@/test_support/fakePlatform'
import LoginPage from './LoginPage.vue'
import { REMEMBERED_LOGIN_KEY } from './rememberedLogin'

const blank = { render: () => null }
let wrapper: VueWrapper | undefined

function platform() {
  let n = 0
  return fakePlatform({
    'GET /api/client/account/profile': () => ({ id: 1 }),
    'GET /api/client/auth/policy': () => ({ captchaEnabled: true, inviteRequired: false, wechatMpQrLoginEnabled: true }),
    'GET /api/client/auth/captcha': () => ({ enabled: true, captchaId: `c${++n}`, imageBase64: 'data:image/png;base64,AA' }),
    'POST /api/client/auth/wechat-mp/qr-login/create': () => ({ ticket: `t${++n}`, qrUrl: 'data:image/png;base64,QR' }),
    'GET /api/client/auth/wechat-mp/qr-login/status': () => ({ status: 'pending' }),
    'POST /api/client/auth/register/send-code': () => ({ devMode: true }),
  })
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
