import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { fakePlatform } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { BIND_IDLE_STATUS, BIND_POLL_MS } from '@/core/overlays/prompts'
import { useWechatBind } from './useWechatBind'

const STATUS = 'GET /api/client/account/wechat-mp/bind/status'

function platform(status: () => unknown) {
  return fakePlatform({
    'POST /api/client/account/wechat-mp/bind/create': () => ({ ticket: 'T', qrUrl: 'http://x/scan?ticket=T', status: 'pending' }),
    [STATUS]: status,
    'GET /api/client/account/profile': () => ({ id: 1, wechatBound: true }),
    'GET /api/client/account/quota': () => ({}),
  })
}

beforeEach(() => {
  vi.useFakeTimers()
  memberSession.value = { token: 't', profile: { id: 1 }, quota: {} }
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  memberSession.value = null
  document.body.innerHTML = ''
})

describe('WeChat binding', () => {
  it('polls every 1800 ms and stops on a conflict with the server message', async () => {
    let answer: unknown = { status: 'pending' }
    const server = platform(() => answer)
    const { result: bind } = withSetup(() => useWechatBind(() => undefined))
    await bind.makeCode()
    await vi.advanceTimersByTimeAsync(0)
    expect(bind.status.value).toBe('等待微信扫码确认')
    await vi.advanceTimersByTimeAsync(BIND_POLL_MS * 2)
    expect(server.count(STATUS)).toBe(3)
    answer = { status: 'pending', result: { status: 'conflict', message: '此微信已绑定 a***@x.com' } }
    await vi.advanceTimersByTimeAsync(BIND_POLL_MS)
    expect(bind.status.value).toBe('此微信已绑定 a***@x.com')
    await vi.advanceTimersByTimeAsync(BIND_POLL_MS * 3)
    expect(server.count(STATUS)).toBe(4)
  })

  it('a confirmed bind ends the code and tells the owner; the session ending forgets a code', async () => {
    let answer: unknown = { status: 'pending' }
    const server = platform(() => answer)
    const bound = vi.fn()
    const { result: bind } = withSetup(() => useWechatBind(bound))
    await bind.makeCode()
    answer = { status: 'confirmed', result: { status: 'confirmed', bound: true } }
    await vi.advanceTimersByTimeAsync(BIND_POLL_MS)
    expect(bound).toHaveBeenCalledOnce()
    expect([bind.record.value, bind.status.value]).toEqual([null, '微信服务号绑定成功'])
    expect(document.body.textContent).toContain('微信服务号绑定成功')
    answer = { status: 'pending' }
    await bind.makeCode()
    memberSession.value = null
    await vi.advanceTimersByTimeAsync(BIND_POLL_MS * 3)
    expect([bind.record.value, bind.status.value]).toEqual([null, BIND_IDLE_STATUS])
    const polls = server.count(STATUS)
    await vi.advanceTimersByTimeAsync(BIND_POLL_MS * 3)
    expect(server.count(STATUS)).toBe(polls)
  })
})
