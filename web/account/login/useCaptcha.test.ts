import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakePlatform, type Answer } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { createLoginPolicy } from './loginPolicy'
import { useCaptcha } from './useCaptcha'

const POLICY = 'GET /api/client/auth/policy'
const CAPTCHA = 'GET /api/client/auth/captcha'

function mountCaptcha(policy: () => Answer, captcha: () => Answer) {
  const platform = fakePlatform({ [POLICY]: policy, [CAPTCHA]: captcha })
  const { result: form } = withSetup(() => useCaptcha(createLoginPolicy()))
  return { platform, form }
}

const picture = { enabled: true, captchaId: 'c1', imageBase64: 'data:image/png;base64,AAA' }

afterEach(() => {
  unmountAll()
  vi.unstubAllGlobals()
})

describe('image captcha', () => {
  it.each<[string, Answer, Answer, boolean, object, string]>([
    ['wanted and enabled', { captchaEnabled: true }, picture, true, { captchaId: 'c1', captchaCode: 'ab12' }, ''],
    ['switched off by the policy', { captchaEnabled: false }, picture, false, {}, ''],
    ['not enabled by the server', { captchaEnabled: true }, { enabled: false }, true, {}, ''],
    ['policy unreadable', new Error('x'), { enabled: false }, true, {}, ''],
    ['enabled without a picture', {}, { enabled: true, captchaId: 'c2' }, true, { captchaId: 'c2', captchaCode: 'ab12' }, '验证码图片为空，请点击右侧刷新'],
    ['failed to load', { captchaEnabled: false }, new Error('验证码服务异常'), true, {}, '验证码服务异常'],
  ])('%s', async (_, policy, captcha, shown, fields, error) => {
    const { form } = mountCaptcha(
      () => policy,
      () => captcha,
    )
    await form.refresh()
    form.state.answer = ' ab12 '
    expect(form.shown.value).toBe(shown)
    expect(form.fields()).toEqual(fields)
    expect(form.state.error).toBe(error)
  })

  it('before a request loads a shown captcha that has no id yet', async () => {
    let fail = true
    const { platform, form } = mountCaptcha(
      () => ({ captchaEnabled: true }),
      () => (fail ? new Error('网络错误') : picture),
    )
    await form.refresh()
    expect(form.state.id).toBe('')
    fail = false
    await form.ensureReady()
    expect(form.state.id).toBe('c1')
    expect(form.state.error).toBe('')
    await form.ensureReady()
    expect(platform.count(CAPTCHA)).toBe(2)
    expect(platform.count(POLICY)).toBe(1)
  })
})
