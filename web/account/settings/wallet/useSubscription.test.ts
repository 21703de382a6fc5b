import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { fakePlatform } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useSubscription } from './useSubscription'

const PLANS = [
  { planCode: '7d', name: '体验周卡', price: 29 },
  { planCode: '1m', name: '月度会员', price: 99 },
]

function platform(quote: (code: string) => unknown) {
  return fakePlatform({
    'GET /api/client/account/subscription/plans': () => PLANS,
    'GET /api/client/account/subscription/current': () => ({ status: 'active', planCode: '1m', canCancel: true }),
    'GET /api/client/subscription/quote': (call) => quote(call.query.planCode),
    'POST /api/client/subscription/purchase': () => ({ cashBalance: 1, subscription: { status: 'active', planCode: '1m' } }),
    'GET /api/client/account/profile': () => ({ id: 1, planName: '月度会员' }),
    'GET /api/client/account/quota': () => ({ cashBalance: 1 }),
  })
}

beforeEach(() => {
  memberSession.value = { token: 't', profile: { id: 1 }, quota: { cashBalance: 100 } }
})
afterEach(() => {
  unmountAll()
  vi.unstubAllGlobals()
  memberSession.value = null
  document.body.innerHTML = ''
})

describe('subscription', () => {
  it('selects "1m" when offered and a downgrade quote disables buying', async () => {
    platform((code) => (code === '7d' ? { action: 'downgrade', message: '不支持降级' } : { action: 'renew', payAmount: 99 }))
    const { result: s } = withSetup(() => useSubscription(() => false, () => undefined))
    await s.load(true)
    expect(s.selectedCode.value).toBe('1m')
    expect(s.buyDisabled.value).toBe(false)
    s.select('7d')
    await vi.waitFor(() => expect(s.quote.value?.action).toBe('downgrade'))
    expect(s.due.value).toBe(0)
    expect(s.buyDisabled.value).toBe(true)
  })

  it('a short balance disables buying; plans stay while a recharge order is made', async () => {
    platform(() => ({ action: null, payAmount: 99 }))
    memberSession.value = { token: 't', profile: {}, quota: { cashBalance: 50 } }
    let creating = true
    const { result: s } = withSetup(() => useSubscription(() => creating, () => undefined))
    await s.load()
    expect([s.short.value, s.buyDisabled.value]).toEqual([true, true])
    s.select('7d')
    expect(s.selectedCode.value).toBe('1m')
    creating = false
    s.select('7d')
    expect(s.selectedCode.value).toBe('7d')
  })

  it('buys from the balance: the quota is stored and the ledger reloaded', async () => {
    const server = platform(() => ({ action: 'renew', payAmount: 99 }))
    const changed = vi.fn()
    const { result: s } = withSetup(() => useSubscription(() => false, changed))
    await s.load()
    await s.buy()
    expect(server.calls.find((c) => c.path === '/api/client/subscription/purchase')?.body).toEqual({ period: '1m' })
    expect(memberSession.value?.quota?.cashBalance).toBe(1)
    expect(document.body.textContent).toContain('续订成功，套餐 月度会员 已延长')
    expect(changed).toHaveBeenCalledOnce()
    await vi.waitFor(() => expect(memberSession.value?.profile?.planName).toBe('月度会员'))
  })
})
