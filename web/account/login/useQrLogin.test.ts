import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { memberSession } from '@/core/session'
import { deferred, fakePlatform, type Answer } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useSignInGate } from './signInGate'
import { QR_LOCKED_STATUS, QR_POLL_MS, QR_STATUS_FAILED, QR_STATUS_TIMEOUT_MS, useQrLogin } from './useQrLogin'

const CREATE = 'POST /api/client/auth/wechat-mp/qr-login/create'
const STATUS = 'GET /api/client/auth/wechat-mp/qr-login/status'

function mountQr(status: () => Answer, create?: () => Answer) {
  let n = 0
  const platform = fakePlatform({
    [CREATE]: create ?? (() => ({ ticket: `t${++n}`, qrUrl: `http://127.0.0.1:8030/__dev/wechat-scan?ticket=t${n}` })),
    [STATUS]: status,
  })
  const busy = ref(false)
  const onNeedBind = vi.fn()
  const onSignedIn = vi.fn()
  const { result: qr, wrapper } = withSetup(() =>
    useQrLogin({ busy, signal: useSignInGate(), onNeedBind, onSignedIn }),
  )
  return { platform, qr, wrapper, busy, onNeedBind, onSignedIn }
}

const pending = () => ({ status: 'pending', result: { status: 'pending' } })

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  memberSession.value = null
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('QR code lifetime', () => {
  it('renews three times, locks on the fourth request, and a manual refresh starts over', async () => {
    const { platform, qr } = mountQr(pending)
    await qr.makeCode('plain')
    expect(qr.countdown.value).toBe(300)
    expect(qr.record.value?.ticket).toBe('t1')

    await vi.advanceTimersByTimeAsync(299_000)
    expect(qr.countdown.value).toBe(1)
    expect(platform.count(CREATE)).toBe(1)
    await vi.advanceTimersByTimeAsync(1_000)
    expect(platform.count(CREATE)).toBe(2)
    expect(qr.record.value?.ticket).toBe('t2')
    expect(qr.countdown.value).toBe(300)

    await vi.advanceTimersByTimeAsync(600_000)
    expect(platform.count(CREATE)).toBe(4)
    expect(qr.autoRenewals.value).toBe(3)

    await vi.advanceTimersByTimeAsync(300_000)
    expect(platform.count(CREATE)).toBe(4)
    expect(qr.locked.value).toBe(true)
    expect(qr.status.value).toBe(QR_LOCKED_STATUS)
    expect(qr.record.value).toBeNull()
    expect(qr.countdown.value).toBe(0)
    const polls = platform.count(STATUS)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(platform.count(STATUS)).toBe(polls)
    expect(platform.count(CREATE)).toBe(4)

    await qr.makeCode('manual')
    expect(qr.locked.value).toBe(false)
    expect(qr.autoRenewals.value).toBe(0)
    expect(qr.countdown.value).toBe(300)
    expect(platform.count(CREATE)).toBe(5)
  })

  it('renews a code the server calls expired', async () => {
    let expired = true
    const { platform, qr } = mountQr(() => (expired ? { status: 'expired' } : pending()))
    await qr.makeCode('plain')
    expired = false
    await vi.advanceTimersByTimeAsync(0)
    expect(platform.count(CREATE)).toBe(2)
    expect(qr.autoRenewals.value).toBe(1)
    expect(qr.record.value?.ticket).toBe('t2')
  })

  it('shows the failure when no code can be made', async () => {
    const { qr } = mountQr(pending, () => new Error('服务繁忙'))
    await qr.makeCode('manual')
    expect(qr.record.value).toBeNull()
    expect(qr.status.value).toBe('服务繁忙')
    expect(qr.countdown.value).toBe(0)
  })
})

describe('QR status polling', () => {
  it('polls at once and every 1800 ms, skipping while a code is made or an account request runs', async () => {
    let nextCreate: ReturnType<typeof deferred> | null = null
    let n = 0
    const { platform, qr, busy } = mountQr(pending, () => {
      n += 1
      return nextCreate ? nextCreate.promise : { ticket: `t${n}`, qrUrl: 'x' }
    })
    await qr.makeCode('plain')
    expect(platform.count(STATUS)).toBe(1)
    expect(platform.calls.at(-1)?.query).toEqual({ ticket: 't1' })
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 2)
    expect(platform.count(STATUS)).toBe(3)

    busy.value = true
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 3)
    expect(platform.count(STATUS)).toBe(3)
    busy.value = false
    await vi.advanceTimersByTimeAsync(QR_POLL_MS)
    expect(platform.count(STATUS)).toBe(4)

    nextCreate = deferred()
    const making = qr.makeCode('manual')
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 3)
    expect(qr.creating.value).toBe(true)
    expect(platform.count(STATUS)).toBe(4)
    nextCreate.resolve({ ticket: 't9', qrUrl: 'x' })
    await making
    expect(platform.count(STATUS)).toBe(5)
    expect(platform.calls.at(-1)?.query).toEqual({ ticket: 't9' })
  })

  interface Expected {
    status: string
    polling: boolean
    awaiting?: boolean
    countdown?: number
  }

  it.each<[string, Answer, Expected]>([
    ['pending', pending(), { status: '等待微信扫码', polling: true }],
    ['conflict', { status: 'conflict' }, { status: '该微信已绑定其他账号', polling: false }],
    [
      'conflict in the result',
      { status: 'confirmed', result: { status: 'conflict', message: '此微信已绑定 a@b.c' } },
      { status: '此微信已绑定 a@b.c', polling: false },
    ],
    [
      'need_bind',
      { status: 'confirmed', result: { status: 'confirmed', action: 'need_bind' } },
      { status: '微信已扫码，请绑定或注册账号', polling: false, awaiting: true, countdown: 0 },
    ],
    ['a failed request', new Error('票据无效'), { status: '票据无效', polling: false }],
    ['an empty answer', null, { status: QR_STATUS_FAILED, polling: false }],
  ])('%s', async (_, answer, expected) => {
    const { platform, qr, onNeedBind } = mountQr(() => answer)
    await qr.makeCode('plain')
    await vi.advanceTimersByTimeAsync(0)
    expect(qr.status.value).toBe(expected.status)
    expect(qr.awaitingAccount.value).toBe(expected.awaiting ?? false)
    expect(onNeedBind).toHaveBeenCalledTimes(expected.awaiting ? 1 : 0)
    if (expected.countdown !== undefined) expect(qr.countdown.value).toBe(expected.countdown)
    const polls = platform.count(STATUS)
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 2)
    expect(platform.count(STATUS) - polls).toBe(expected.polling ? 2 : 0)
  })

  it('a stalled request times out, and one of a replaced code does not hold up the new code', async () => {
    const stalled = () => new Promise(() => {})
    let stall = true
    const { platform, qr } = mountQr(() => (stall ? stalled() : pending()))
    await qr.makeCode('plain')
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 3)
    // one request at a time: the stalled one is still the only one
    expect(platform.count(STATUS)).toBe(1)

    stall = false
    await qr.makeCode('manual')
    expect(platform.calls.at(-1)?.query).toEqual({ ticket: 't2' })
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 2)
    expect(platform.count(STATUS)).toBe(4)
    expect(qr.status.value).toBe('等待微信扫码')

    stall = true
    await vi.advanceTimersByTimeAsync(QR_POLL_MS + QR_STATUS_TIMEOUT_MS)
    expect(qr.status.value).toBe(QR_STATUS_FAILED)
    const polls = platform.count(STATUS)
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 3)
    expect(platform.count(STATUS)).toBe(polls)
  })

  it('goes straight to registration when the scan came in registration mode', async () => {
    const { qr } = mountQr(() => ({ status: 'confirmed', result: { action: 'need_bind' } }))
    qr.mode.value = 'register'
    await qr.makeCode('plain')
    await vi.advanceTimersByTimeAsync(0)
    expect(qr.step.value).toBe('register')
  })

  it('signs in when the scan is confirmed with a session', async () => {
    const session = { token: 'tok', profile: { id: 7, nickname: 'n' }, quota: { cashBalance: 1 } }
    const { qr, onSignedIn, platform } = mountQr(() => ({
      status: 'confirmed',
      result: { status: 'confirmed', action: 'login', ...session, message: 'ok' },
    }))
    await qr.makeCode('plain')
    await vi.advanceTimersByTimeAsync(0)
    expect(memberSession.value).toEqual(session)
    expect(onSignedIn).toHaveBeenCalledOnce()
    expect(qr.countdown.value).toBe(0)
    const polls = platform.count(STATUS)
    await vi.advanceTimersByTimeAsync(QR_POLL_MS * 3)
    expect(platform.count(STATUS)).toBe(polls)
  })
})

describe('QR agreement and page lifetime', () => {
  it('unticking drops the code and stops polling; ticking again makes a new code', async () => {
    const { platform, qr } = mountQr(pending)
    await qr.makeCode('plain')
    qr.agreed.value = false
    await vi.advanceTimersByTimeAsync(0)
    expect(qr.record.value).toBeNull()
    expect(qr.countdown.value).toBe(0)
    expect(qr.status.value).toBe('等待微信扫码')
    const polls = platform.count(STATUS)
    await vi.advanceTimersByTimeAsync(400_000)
    expect(platform.count(STATUS)).toBe(polls)
    expect(platform.count(CREATE)).toBe(1)
    await qr.makeCode('manual')
    expect(platform.count(CREATE)).toBe(1)

    qr.agreed.value = true
    await vi.advanceTimersByTimeAsync(0)
    expect(platform.count(CREATE)).toBe(2)
    expect(qr.record.value?.ticket).toBe('t2')
  })

  it('drops a code that arrives after the agreement was unticked', async () => {
    const made = deferred()
    const { qr } = mountQr(pending, () => made.promise)
    const making = qr.makeCode('plain')
    qr.agreed.value = false
    await vi.advanceTimersByTimeAsync(0)
    made.resolve({ ticket: 'late', qrUrl: 'x' })
    await making
    expect(qr.record.value).toBeNull()
    expect(qr.countdown.value).toBe(0)
  })

  it('leaving the page stops every timer', async () => {
    const { platform, qr, wrapper } = mountQr(pending)
    await qr.makeCode('plain')
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
    const calls = platform.calls.length
    await vi.advanceTimersByTimeAsync(400_000)
    expect(platform.calls.length).toBe(calls)
  })
})
