import { describe, expect, it } from 'vitest'
import { ApiError } from './api'
import { errorMessage, isInsufficientBalanceError, normalizeError, normalizeTaskError, throwTaskError } from './errors'

const FALLBACK = '兜底文案'

describe('normalizeError', () => {
  it.each([
    ['code with upstream words', 'VIDEO_E429 上游限流', 'VIDEO_E429', '服务限流'],
    ['code alone takes its table message', 'VIDEO_E503', 'VIDEO_E503', '服务暂时不可用，请稍后重试'],
    ['code with a web address takes its table message', 'VIDEO_E502 bad gateway at https://api.example/v1', 'VIDEO_E502', '服务暂时不可用，请稍后重试'],
    ['code with a vendor and no table entry takes the fallback', 'CHAT_E500 openai quota', 'CHAT_E500', FALLBACK],
    ['E401 and E403', 'IMAGE_E403', 'IMAGE_E403', '服务认证失败，请联系管理员'],
    ['unknown suffix uses the fallback', 'CHAT_E777', 'CHAT_E777', FALLBACK],
    ['scrub order', 'VIDEO_E500 已提交给上游，已提交上游，上游暂时不可用', 'VIDEO_E500', '已提交服务，已提交服务，服务暂时不可用'],
    ['every code removed', '生成失败 DRAMA_E400 SYSTEM_E502 请重试', 'DRAMA_E400', '生成失败 请重试'],
    ['lower-case family is no code', 'video_e429 稍后', '', 'video_e429 稍后'],
    ['code glued to a word is no code', 'XVIDEO_E429', '', 'XVIDEO_E429'],
    ['web address', '请求 https://api.example.com/v1 失败', 'SYSTEM_E000', FALLBACK],
    ['status line', 'Error: 500 Internal Server Error', 'SYSTEM_E000', FALLBACK],
    ['vendor name', 'OpenAI quota exceeded', 'SYSTEM_E000', FALLBACK],
    ['bearer token', 'invalid Bearer abc.def', 'SYSTEM_E000', FALLBACK],
    ['upstream alone', '上游暂时不可用', 'SYSTEM_E000', FALLBACK],
    ['bare scheme is not an address', '请使用 https:// 开头的地址', '', '请使用 https:// 开头的地址'],
    ['ordinary message', '邮箱或密码错误', '', '邮箱或密码错误'],
    ['empty text', '', '', FALLBACK],
  ])('%s', (_name, text, code, message) => {
    expect(normalizeError(new Error(text), FALLBACK)).toEqual({ code, message })
  })

  it('reads plain values and error-like objects', () => {
    expect(normalizeError('网络错误')).toEqual({ code: '', message: '网络错误' })
    expect(normalizeError({ message: '生成超时' })).toEqual({ code: '', message: '生成超时' })
    expect(normalizeError(null)).toEqual({ code: '', message: '操作失败，请稍后重试' })
    expect(errorMessage(undefined)).toBe('请求失败，请稍后重试')
  })

  it('keeps the code of a failed task', () => {
    expect(() => throwTaskError({ errorCode: 'VIDEO_E500', error: '渲染失败' })).toThrow()
    try {
      throwTaskError({ errorCode: 'VIDEO_E500', error: '渲染失败' })
    } catch (error) {
      expect(normalizeError(error)).toEqual({ code: 'VIDEO_E500', message: '渲染失败' })
    }
  })

  it('judges each text on its own', () => {
    // a shared global pattern would skip the second match
    expect(normalizeError('see http://a.b').code).toBe('SYSTEM_E000')
    expect(normalizeError('see http://a.b').code).toBe('SYSTEM_E000')
  })
})

describe('isInsufficientBalanceError', () => {
  it.each([
    ['余额不足，请充值', true],
    ['您的现金余额不足以支付本次生成', true],
    ['IMAGE_E400 额度不足', true],
    ['余额不足 https://pay.example.com', false],
    ['邮箱或密码错误', false],
  ])('%s → %s', (text, expected) => {
    expect(isInsufficientBalanceError(new ApiError(text, 400))).toBe(expected)
  })
})

describe('task errors', () => {
  it.each([
    ['own code and scrubbed text', { errorCode: ' VIDEO_E502 ', error: '上游超时' }, 'VIDEO_E502', '服务超时'],
    ['code without text', { errorCode: 'IMAGE_E429', error: '  ' }, 'IMAGE_E429', '请求过于频繁，请稍后再试'],
    ['code keeps technical text', { errorCode: 'VIDEO_E500', error: 'see https://x.y' }, 'VIDEO_E500', 'see https://x.y'],
    ['no code, technical text', { error: 'from POST https://x.y' }, 'SYSTEM_E000', '任务失败，请稍后重试'],
    ['no code, code inside text', { error: 'DRAMA_E503' }, 'DRAMA_E503', '服务暂时不可用，请稍后重试'],
    ['nothing at all', {}, '', '任务失败，请稍后重试'],
  ])('%s', (_name, task, code, message) => {
    expect(normalizeTaskError(task)).toEqual({ code, message })
  })

  it('throws with the normalised code and message', () => {
    expect(() => throwTaskError({ errorCode: 'CHAT_E401', error: '' })).toThrow(
      expect.objectContaining({ code: 'CHAT_E401', message: '服务认证失败，请联系管理员' }),
    )
  })
})
