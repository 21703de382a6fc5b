import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { fakePlatform, type Answer } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { createLoginPolicy } from './loginPolicy'
import { useCaptcha } from './useCaptcha'
import { DEV_MODE_NOTE, useSendCode } from './useSendCode'

const SEND = 'POST /api/client/auth/wechat-mp/qr-login/register/send-code'

function mountSend(answer: () => Answer, captcha: Answer = { enabled: true, captchaId: 'c1', imageBase64: 'data:,' }) {
  const platform = fakePlatform({
    'GET /api/client/auth/policy': () => ({ captchaEnabled: true }),
    'GET /api/client/auth/captcha': () => captcha,
    [SEND]: answer,
  })
  const form = reactive({ email: ' new@example.com ', ticket: 't1' })
  const { result, wrapper } = withSetup(() => {
    const captcha = useCaptcha(createLoginPolicy())
    const send = useSendCode({ path: SEND.slice(5), captcha, email: () => form.email, ticket: () => form.ticket })
    return { captcha, send }
  })
  return { platform, form, wrapper, ...result }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('send-code button', () => {
  it('sends the ticket, the trimmed e-mail and the captcha, then counts 60 s down', async () => {
    const { platform, send, captcha } = mountSend(() => ({ devMode: true }))
    await captcha.refresh()
    captcha.state.answer = 'x7k2'
    await send.send()
    expect(platform.calls.find((c) => c.path.endsWith('/send-code'))?.body).toEqual({
      ticket: 't1',
      email: 'new@example.com',
      captchaId: 'c1',
      captchaCode: 'x7k2',
    })
    expect(send.devNote.value).toBe(DEV_MODE_NOTE)
    expect(send.label.value).toBe('60s')
    expect(send.disabled.value).toBe(true)
    await send.send()
    expect(platform.count(SEND)).toBe(1)

    await vi.advanceTimersByTimeAsync(59_000)
    expect(send.label.value).toBe('1s')
    await vi.advanceTimersByTimeAsync(1_000)
    expect(send.label.value).toBe('发送验证码')
    expect(send.disabled.value).toBe(false)
    // A sent code spends the captcha: a new one is loaded.
    expect(platform.count('GET /api/client/auth/captcha')).toBe(2)
  })

  it('sends no captcha fields when none is shown, and no note outside dev mode', async () => {
    const { platform, send } = mountSend(() => ({ devMode: false }), { enabled: false })
    await send.send()
    expect(platform.calls.find((c) => c.path.endsWith('/send-code'))?.body).toEqual({
      ticket: 't1',
      email: 'new@example.com',
    })
    expect(send.devNote.value).toBe('')
  })

  it.each([
    ['no ticket', { ticket: '' }],
    ['no e-mail', { email: '  ' }],
  ])('refuses with %s before any request', async (_, change) => {
    const { platform, send, form } = mountSend(() => ({}))
    Object.assign(form, change)
    await send.send()
    expect(platform.count(SEND)).toBe(0)
    expect(send.seconds.value).toBe(0)
  })

  it('a refused send starts no countdown', async () => {
    const { send } = mountSend(() => new Error('发送过于频繁'))
    await send.send()
    expect(send.seconds.value).toBe(0)
    expect(send.label.value).toBe('发送验证码')
  })

  it('leaving the page stops the countdown', async () => {
    const { send, wrapper } = mountSend(() => ({}))
    await send.send()
    // the toast closes itself after 3 s; the countdown is what is left
    await vi.advanceTimersByTimeAsync(5_000)
    expect(send.seconds.value).toBe(55)
    expect(vi.getTimerCount()).toBe(1)
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })
})
