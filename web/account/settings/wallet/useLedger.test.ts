import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred, fakePlatform } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { LEDGER_REFRESH_MS, useLedger } from './useLedger'

const RECORDS = 'GET /api/client/billing/records'

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('ledger', () => {
  it('skips the silent refresh while a visible load runs, then refreshes every 30 s until its owner goes', async () => {
    let answer = deferred<unknown>()
    const server = fakePlatform({ [RECORDS]: () => answer.promise })
    const { result: ledger, wrapper } = withSetup(() => useLedger())
    ledger.startRefresh()
    void ledger.load(true)
    expect(ledger.loading.value).toBe(true)
    await vi.advanceTimersByTimeAsync(LEDGER_REFRESH_MS * 2)
    expect(server.count(RECORDS)).toBe(1)
    answer.resolve([{ id: 1, action: 'chat', cost: 1 }, { id: 2, action: 'recharge_card', changeType: 'recharge', cost: 5 }])
    await vi.advanceTimersByTimeAsync(0)
    expect(ledger.loading.value).toBe(false)
    ledger.filter.value = 'recharge'
    expect(ledger.shown.value.map((e) => e.id)).toEqual([2])
    answer = deferred()
    answer.resolve([])
    await vi.advanceTimersByTimeAsync(LEDGER_REFRESH_MS)
    expect(server.count(RECORDS)).toBe(2)
    expect(ledger.entries.value).toEqual([])
    wrapper.unmount()
    await vi.advanceTimersByTimeAsync(LEDGER_REFRESH_MS * 3)
    expect(server.count(RECORDS)).toBe(2)
  })

  it('reports a failed visible load and keeps a failed silent one quiet', async () => {
    fakePlatform({ [RECORDS]: () => new Error('流水服务维护中') })
    const { result: ledger } = withSetup(() => useLedger())
    await ledger.load(false)
    expect(document.body.textContent).not.toContain('流水服务维护中')
    await ledger.load(true)
    expect(document.body.textContent).toContain('流水服务维护中')
  })
})
