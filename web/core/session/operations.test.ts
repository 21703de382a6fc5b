import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { json, mockFetch, type FetchCall } from '@/test_support/testFetch'

const SESSION_KEY = 'qel.desktop.member-session.v1'
const AGENT_KEY = 'qel.desktop.agent-config.v1'

function storeSignedIn(token = 'member') {
  localStorage.setItem(SESSION_KEY, JSON.stringify({ token, profile: { id: 1, nickname: '旧' }, quota: { balance: 1 } }))
}

async function load() {
  vi.resetModules()
  return import('.')
}

const pathOf = (c: FetchCall) => new URL(c.url).pathname
const stored = () => JSON.parse(localStorage.getItem(SESSION_KEY) ?? 'null')

beforeEach(() => localStorage.clear())
afterEach(() => vi.unstubAllGlobals())

describe('token choice', () => {
  it('sends the member token, and after logout the agent token', async () => {
    storeSignedIn()
    localStorage.setItem(AGENT_KEY, JSON.stringify({ onlineAgentToken: 'agent' }))
    const { logout, memberSession } = await load()
    const { apiRequest } = await import('../platform')
    const calls = mockFetch(() => json({ code: 200, data: {} }))
    await apiRequest('/api/client/x')
    await logout()
    await apiRequest('/api/client/x')
    expect(calls.map((c) => [pathOf(c), c.headers.Authorization])).toEqual([
      ['/api/client/x', 'Bearer member'],
      ['/api/client/auth/logout', 'Bearer member'],
      ['/api/client/x', 'Bearer agent'],
    ])
    expect(memberSession.value).toBeNull()
    expect(localStorage.getItem(SESSION_KEY)).toBeNull()
  })

  it('signs out locally when the logout request fails', async () => {
    storeSignedIn()
    const { logout, isLoggedIn } = await load()
    mockFetch(() => Promise.reject(new TypeError('Failed to fetch')))
    await logout()
    expect(isLoggedIn()).toBe(false)
    expect(localStorage.getItem(SESSION_KEY)).toBeNull()
  })
})

describe('session record', () => {
  it('patching while signed out stores nothing', async () => {
    const { patchMemberSession, memberSession } = await load()
    expect(patchMemberSession({ profile: { id: 2 } })).toBeNull()
    expect(memberSession.value).toBeNull()
    expect(localStorage.getItem(SESSION_KEY)).toBeNull()
  })

  it('login sends the device label and extra fields and keeps exactly token, profile and quota', async () => {
    const { login, memberSession } = await load()
    const calls = mockFetch(() =>
      json({ code: 200, data: { token: 'new', profile: { id: 9 }, quota: { balance: 3 }, refreshToken: 'r' } }),
    )
    const session = await login('a@b.c', 'pw', { captchaId: 'c1', captchaCode: '1234' })
    const body = JSON.parse(String(calls[0].body))
    expect(Object.keys(body)).toEqual(['email', 'password', 'deviceLabel', 'captchaId', 'captchaCode'])
    expect(body.deviceLabel).toBe(navigator.userAgent.slice(0, 120))
    expect(session).toEqual({ token: 'new', profile: { id: 9 }, quota: { balance: 3 } })
    expect(stored()).toEqual(session)
    expect(memberSession.value).toEqual(session)
  })

  it('register trims the invite code; an answer without token signs nobody in', async () => {
    const { register, isLoggedIn } = await load()
    const calls = mockFetch(() => json({ code: 200, data: { profile: { id: 1 } } }))
    expect(await register('a@b.c', '123456', 'pw', '  INV1 ')).toBeNull()
    expect(JSON.parse(String(calls[0].body))).toEqual({
      email: 'a@b.c',
      code: '123456',
      password: 'pw',
      inviteCode: 'INV1',
      agreedToTerms: false,
    })
    expect(isLoggedIn()).toBe(false)
  })

  it('passes request errors through unchanged', async () => {
    const { login } = await load()
    mockFetch(() => json({ code: 400, msg: '邮箱或密码错误' }))
    await expect(login('a@b.c', 'x')).rejects.toMatchObject({ name: 'ApiError', message: '邮箱或密码错误', code: 400 })
  })
})

describe('start-up profile refresh', () => {
  it('runs one profile request for any number of waits', async () => {
    storeSignedIn()
    const { waitForAuthReady, bootstrapMemberAuth, authReady, memberSession } = await load()
    const calls = mockFetch(() => json({ code: 200, data: { id: 1, nickname: '新' } }))
    const first = waitForAuthReady()
    expect(authReady.value).toBe(false)
    await Promise.all([first, waitForAuthReady(), bootstrapMemberAuth()])
    expect(calls.map(pathOf)).toEqual(['/api/client/account/profile'])
    expect(authReady.value).toBe(true)
    expect(memberSession.value?.profile).toEqual({ id: 1, nickname: '新' })
    expect(stored().quota).toEqual({ balance: 1 })
  })

  it.each([
    ['a network failure keeps the stored profile', () => Promise.reject(new TypeError('offline')), true],
    ['a rejected token signs out', () => json({ code: 401, msg: 'Token 无效' }, 401), false],
  ])('%s', async (_name, answer, signedIn) => {
    storeSignedIn()
    const { waitForAuthReady, isLoggedIn, authReady, memberSession } = await load()
    mockFetch(answer)
    await waitForAuthReady()
    expect(authReady.value).toBe(true)
    expect(isLoggedIn()).toBe(signedIn)
    if (signedIn) expect(memberSession.value?.profile?.nickname).toBe('旧')
  })

  it('asks nothing when signed out', async () => {
    const { waitForAuthReady, authReady } = await load()
    const calls = mockFetch(() => json({}))
    await waitForAuthReady()
    expect(calls).toEqual([])
    expect(authReady.value).toBe(true)
  })
})

describe('refreshMemberData', () => {
  const answers = (c: FetchCall) =>
    pathOf(c).endsWith('/profile') ? json({ code: 200, data: { id: 1, nickname: '新' } }) : json({ code: 200, data: { balance: 42 } })

  it('replaces profile and quota', async () => {
    storeSignedIn()
    const { refreshMemberData } = await load()
    mockFetch(answers)
    expect(await refreshMemberData()).toEqual({ token: 'member', profile: { id: 1, nickname: '新' }, quota: { balance: 42 } })
    expect(stored().quota).toEqual({ balance: 42 })
  })

  it('returns none when signed out and leaves the session on failure', async () => {
    const signedOut = await load()
    const calls = mockFetch(answers)
    expect(await signedOut.refreshMemberData()).toBeNull()
    expect(calls).toEqual([])

    storeSignedIn()
    const { refreshMemberData } = await load()
    mockFetch((c) => (pathOf(c).endsWith('/quota') ? json({ code: 500, msg: '坏了' }) : answers(c)))
    await expect(refreshMemberData()).rejects.toThrow('坏了')
    expect(stored().profile.nickname).toBe('旧')
  })

  it('does not give the answers for one account to another signed in meanwhile', async () => {
    storeSignedIn()
    const { refreshMemberData, loginWithSession } = await load()
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    mockFetch(async (c) => (await gate, answers(c)))
    const refresh = refreshMemberData()
    const other = loginWithSession({ token: 'other', profile: { id: 2 }, quota: { balance: 0 } })
    release()
    expect(await refresh).toEqual(other)
    expect(stored()).toEqual(other)
  })
})
