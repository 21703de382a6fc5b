import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { fakePlatform } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { ORDER_POLL_MS, useRecharge } from './useRecharge'

const TIER = { payAmount: 30, bonusAmount: 3, totalAmount: 33 }
const GET_ORDER = 'GET /api/client/recharge/orders/R1'

function order(fields: Record<string, unknown> = {}) {
  return { orderNo: 'R1', status: 'pending', payMethod: 'wechat', demoMode: true, codeUrl: 'http://pay/R1', payAmount: 30, totalAmount: 33, ...fields }
}

function platform(created: () => unknown, polled: () => unknown = () => order()) {
  return fakePlatform({
    'POST /api/client/recharge/online/create': created,
    [GET_ORDER]: polled,
    'GET /api/client/account/profile': () => ({ id: 1, nickname: 'n' }),
    'GET /api/client/account/quota': () => ({ cashBalance: 133 }),
    'POST /api/client/recharge/online/confirm-demo/R1': () => ({ order: order({ status: 'paid', codeUrl: '' }), quota: { cashBalance: 133 } }),
  })
}

function setup() {
  const openAgreement = vi.fn()
  const onPaid = vi.fn()
  const { result, wrapper } = withSetup(() => useRecharge({ openAgreement, onPaid }))
  result.tick(true)
  return { recharge: result, wrapper, openAgreement, onPaid }
}

beforeEach(() => {
  vi.useFakeTimers()
  memberSession.value = { token: 't', profile: { id: 1 }, quota: { cashBalance: 100 } }
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  memberSession.value = null
  document.body.innerHTML = ''
})

describe('recharge order', () => {
  it('asks for the agreement before anything is sent', async () => {
    const server = platform(() => order())
    const { recharge, openAgreement } = setup()
    recharge.tick(false)
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(10)
    expect(server.calls).toHaveLength(0)
    expect(recharge.agreementFlagged.value).toBe(true)
    expect(openAgreement).toHaveBeenCalledOnce()
    expect(document.body.textContent).toContain('请先阅读并同意《在线充值付款协议》后再充值')
    // agreeing goes on with the tier chosen before, without choosing it again
    recharge.tick(true)
    expect(recharge.agreementFlagged.value).toBe(false)
    await vi.advanceTimersByTimeAsync(0)
    expect(server.calls.map((c) => c.body)).toEqual([{ amount: 30, payMethod: 'wechat' }])
    expect(recharge.selected.value).toEqual(TIER)
    // ticking again later does not make a second order
    recharge.tick(false)
    recharge.tick(true)
    await vi.advanceTimersByTimeAsync(0)
    expect(server.calls).toHaveLength(1)
  })

  it('an order already paid on creation skips polling and shows the success at once', async () => {
    const server = platform(() => order({ status: 'paid', codeUrl: '' }))
    const { recharge, onPaid } = setup()
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(0)
    expect(recharge.notice.value).toMatchObject({ title: '支付成功', message: '实付 ¥30.00，到账 ¥33.00，余额已同步。', detail: '订单号 R1', button: '好的' })
    expect(memberSession.value?.quota).toEqual({ cashBalance: 133 })
    expect(onPaid).toHaveBeenCalledOnce()
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS * 5)
    expect(server.count(GET_ORDER)).toBe(0)
  })

  it('polls every 3000 ms and times out instead of the poll due when the code ends', async () => {
    const server = platform(() => order())
    const { recharge } = setup()
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(0)
    expect(recharge.qrImage.value).toMatch(/^data:image\/svg\+xml;base64,/)
    expect(recharge.seconds.value).toBe(900)
    await vi.advanceTimersByTimeAsync(899_000)
    expect(server.count(GET_ORDER)).toBe(299)
    expect(recharge.seconds.value).toBe(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect(server.count(GET_ORDER)).toBe(299)
    expect(recharge.notice.value).toMatchObject({ title: '付款码已过期', message: '请重新选择充值金额后再扫码支付。', detail: '原订单 R1' })
    expect([recharge.order.value, recharge.selected.value, recharge.qrImage.value, recharge.timedOut.value]).toEqual([null, null, '', true])
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS * 3)
    expect(server.count(GET_ORDER)).toBe(299)
    recharge.closeNotice()
    expect(recharge.timedOut.value).toBe(false)
  })

  it('a failed Alipay order switches back to WeChat and names the channel', async () => {
    platform(() => new Error('支付宝通道暂未开通'))
    const { recharge } = setup()
    recharge.chooseMethod('alipay')
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(0)
    expect(recharge.method.value).toBe('wechat')
    expect(recharge.selected.value).toBeNull()
    expect(recharge.notice.value).toMatchObject({ tone: 'error', title: '生成付款码失败', message: '支付宝通道暂未开通', detail: '支付宝通道接入中，请先选择微信支付。' })
  })

  it('a failed WeChat order has no detail and the fallback text when the error has none', async () => {
    platform(() => new Error(''))
    const { recharge } = setup()
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(0)
    expect(recharge.notice.value).toMatchObject({ message: 'request failed (code=400)', detail: '' })
  })

  it('a demo confirmation pays once, stores the quota and stops polling', async () => {
    const server = platform(() => order(), () => order({ status: 'paid' }))
    const { recharge, onPaid } = setup()
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(0)
    await recharge.confirmDemo()
    expect(recharge.paid.value).toBe(true)
    expect(memberSession.value?.quota).toEqual({ cashBalance: 133 })
    expect(recharge.notice.value?.title).toBe('支付成功')
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS * 3)
    expect(server.count(GET_ORDER)).toBe(0)
    expect(onPaid).toHaveBeenCalledOnce()
  })

  it('the refresh button reports an unpaid order and a failed read; a failed poll stays silent', async () => {
    let answer: unknown = order()
    const server = platform(() => order(), () => answer)
    const { recharge } = setup()
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(0)
    await recharge.refreshOrder()
    expect(document.body.textContent).toContain('订单尚未支付')
    answer = new Error('')
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS)
    expect(recharge.notice.value).toBeNull()
    await recharge.refreshOrder()
    expect(recharge.notice.value).toMatchObject({ title: '查询订单失败', message: 'request failed (code=400)' })
    expect(server.count(GET_ORDER)).toBe(3)
  })

  it('a paid poll syncs the session and succeeds once; choosing the same tier again does nothing', async () => {
    let paid = false
    const server = platform(() => order(), () => order(paid ? { status: 'paid' } : {}))
    const { recharge, onPaid } = setup()
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(0)
    recharge.chooseTier(TIER)
    expect(server.count('POST /api/client/recharge/online/create')).toBe(1)
    paid = true
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS)
    expect(memberSession.value?.quota).toEqual({ cashBalance: 133 })
    expect(recharge.notice.value?.title).toBe('支付成功')
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS * 2)
    expect(server.count(GET_ORDER)).toBe(1)
    expect(onPaid).toHaveBeenCalledOnce()
  })

  it('stops polling and the countdown when its owner goes', async () => {
    const server = platform(() => order())
    const { recharge, wrapper } = setup()
    recharge.chooseTier(TIER)
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS)
    expect(server.count(GET_ORDER)).toBe(1)
    wrapper.unmount()
    await vi.advanceTimersByTimeAsync(ORDER_POLL_MS * 400)
    expect(server.count(GET_ORDER)).toBe(1)
    expect(recharge.notice.value).toBeNull()
    expect(vi.getTimerCount()).toBe(0)
  })
})
