import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { json, mockFetch } from '@/test_support/testFetch'

const SESSION_KEY = 'qel.desktop.member-session.v1'

// Module state (session, re-login mark, site cache) starts fresh for each test.
async function load() {
  vi.resetModules()
  return { ...(await import('./api')), session: await import('../session') }
}

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
})
afterEach(() => vi.unstubAllGlobals())

describe('envelope', () => {
  it.each([
    ['code 200 to 299', { code: 201, msg: '', data: { id: 1 } }, { id: 1 }],
    ['code as text', { code: '200', data: 'ok' }, 'ok'],
    ['array body', [1, 2], [1, 2]],
    ['object without code', { items: [] }, { items: [] }],
    ['null code', { code: null, data: 1 }, { code: null, data: 1 }],
  ])('%s succeeds', async (_name, body, result) => {
    const { unwrapEnvelope } = await load()
    expect(unwrapEnvelope(body)).toEqual(result)
  })

  it.each([
    ['code 0 without msg', { code: 0, msg: '' }, 'request failed (code=0)', 0],
    ['server message', { code: 500, msg: '邮箱或密码错误' }, '邮箱或密码错误', 500],
    ['non-numeric code', { code: 'x' }, 'request failed (code=x)', 500],
  ])('%s fails', async (_name, body, message, code) => {
    const { unwrapEnvelope, ApiError } = await load()
    expect(() => unwrapEnvelope(body)).toThrow(expect.objectContaining({ name: 'ApiError', message, code }))
    expect(() => unwrapEnvelope(body)).toThrow(ApiError)
  })

  it.each([
    [{ code: 40101, msg: '签名错误' }, 500, 40101, '签名错误'],
    [{ message: 'bad' }, 502, 502, 'bad'],
    [{ msg: '余额不足', message: 'Payment Required' }, 402, 402, '余额不足'],
    [{}, 404, 404, '请求失败 (HTTP 404)'],
    ['not json', 0, 500, '请求失败 (HTTP 0)'],
  ])('responseError %j %d', async (body, status, code, message) => {
    const { responseError } = await load()
    expect(responseError(body, status)).toMatchObject({ code, message })
  })

  it('reads a non-JSON answer of any status as an empty result', async () => {
    const { unwrapResponse } = await load()
    expect(await unwrapResponse(new Response('<html>502</html>', { status: 502 }))).toEqual({})
  })
})

describe('apiRequest', () => {
  it('builds GET queries from the defined fields, in order', async () => {
    const { apiRequest } = await load()
    const calls = mockFetch(() => json({ code: 200, data: null }))
    await apiRequest('/api/client/items', 'GET', { page: 2, skip: null, none: undefined, q: 'a b&c' })
    await apiRequest('/api/client/items', 'GET', { skip: null, none: undefined })
    await apiRequest('/api/client/items?fixed=1', 'GET', { q: 'x' })
    expect(calls.map((c) => c.url.replace(/^https?:\/\/[^/]+/, ''))).toEqual([
      '/api/client/items?page=2&q=a+b%26c',
      '/api/client/items',
      '/api/client/items?fixed=1&q=x',
    ])
    expect(calls[0].body).toBeUndefined()
  })

  it('sends JSON for POST and PUT, nothing for DELETE, and the token when there is one', async () => {
    const { apiRequest, session } = await load()
    const calls = mockFetch(() => json({ code: 200, data: 'ok' }))
    await apiRequest('/a', 'POST', { x: 1 })
    session.memberSession.value = { token: 'tok', profile: null, quota: null }
    await apiRequest('/a', 'PUT', { y: 2 })
    await apiRequest('/a', 'DELETE', { z: 3 })
    expect(calls.map((c) => [c.method, c.body, c.headers.Authorization])).toEqual([
      ['POST', '{"x":1}', undefined],
      ['PUT', '{"y":2}', 'Bearer tok'],
      ['DELETE', undefined, 'Bearer tok'],
    ])
    expect(calls[0].headers['Content-Type']).toBe('application/json')
  })

  it('uploads the file first, then the fields, with only the token header', async () => {
    const { apiUpload, session } = await load()
    session.memberSession.value = { token: 'tok', profile: null, quota: null }
    const calls = mockFetch(() => json({ code: 200, data: { url: '/m/a.png' } }))
    const result = await apiUpload('/api/client/media/upload', new File(['x'], 'a.png'), { category: 'avatar' })
    expect(result).toEqual({ url: '/m/a.png' })
    expect(calls[0].headers).toEqual({ Authorization: 'Bearer tok' })
    const form = calls[0].body as FormData
    expect([...form.keys()]).toEqual(['file', 'category'])
    expect((form.get('file') as File).name).toBe('a.png')
  })

  it('words a failed connection in Chinese for requests and uploads', async () => {
    const { apiRequest, apiUpload, NETWORK_ERROR_MESSAGE } = await load()
    mockFetch(() => Promise.reject(new TypeError('Load failed')))
    await expect(apiRequest('/a')).rejects.toThrow(NETWORK_ERROR_MESSAGE)
    const failure = (await apiUpload('/u', new File(['x'], 'a.png')).catch((e: unknown) => e)) as Error
    expect(failure.message).toBe(NETWORK_ERROR_MESSAGE)
    expect((failure.cause as Error).message).toBe('Load failed')
  })
})

describe('session expiry', () => {
  async function signedInOn(path: string) {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ token: 'old', profile: null, quota: null }))
    const modules = await load()
    const page = { render: () => null }
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/login', name: 'login', component: page },
        { path: '/:any(.*)*', name: 'other', component: page },
      ],
    })
    await router.push(path)
    modules.setReloginRouter(router)
    return { ...modules, router }
  }

  const warnings = () => [...document.querySelectorAll('.el-message')].map((el) => el.textContent?.trim())

  it.each([
    ['expiry phrase in the envelope', 200, { code: 500, msg: 'Refresh token 已过期' }],
    ['HTTP 401', 401, {}],
    ['envelope code 401', 200, { code: '401', msg: '' }],
  ])('%s signs out and redirects once', async (_name, status, body) => {
    const { apiRequest, session, router } = await signedInOn('/image?x=1#top')
    mockFetch(() => json(body, status))
    const results = await Promise.allSettled([apiRequest('/a'), apiRequest('/b'), apiRequest('/c')])
    expect(results.every((r) => r.status === 'rejected')).toBe(true)
    expect(session.memberSession.value).toBeNull()
    expect(localStorage.getItem(SESSION_KEY)).toBeNull()
    expect(router.currentRoute.value.path).toBe('/login')
    expect(router.currentRoute.value.query.redirect).toBe('/image?x=1#top')
    expect(warnings()).toHaveLength(1)
  })

  it('leaves an HTTP 401 with another code and no expiry phrase to the caller', async () => {
    const { apiRequest, session, router } = await signedInOn('/image')
    mockFetch(() => json({ code: 40101, msg: '签名校验失败' }, 401))
    await expect(apiRequest('/a')).rejects.toMatchObject({ code: 40101, message: '签名校验失败' })
    expect(session.memberSession.value?.token).toBe('old')
    expect(router.currentRoute.value.path).toBe('/image')
  })

  it('clears the session silently on the sign-in page', async () => {
    const { forceRelogin, session, router } = await signedInOn('/login?redirect=/chat')
    await forceRelogin()
    expect(session.memberSession.value).toBeNull()
    expect(router.currentRoute.value.fullPath).toBe('/login?redirect=/chat')
    expect(warnings()).toEqual([])
  })

  it.each([
    ['/login', 0],
    ['/image', 1],
  ])('an expiry before the first navigation to %s has settled warns %i times', async (path, count) => {
    localStorage.setItem(SESSION_KEY, JSON.stringify({ token: 'old', profile: null, quota: null }))
    const { forceRelogin, setReloginRouter, session } = await load()
    let loaded!: () => void
    // the page is still loading: the navigation waits for it
    const page = () => new Promise<{ render: () => null }>((r) => (loaded = () => r({ render: () => null })))
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/login', name: 'login', component: page },
        { path: '/:any(.*)*', name: 'other', component: page },
      ],
    })
    setReloginRouter(router)
    const navigation = router.push(path)
    await vi.waitFor(() => expect(loaded).toBeTypeOf('function'))
    await forceRelogin()
    expect(session.memberSession.value).toBeNull()
    expect(warnings()).toHaveLength(count)
    loaded()
    await navigation
    expect(router.currentRoute.value.path).toBe(path)
  })
})

describe('site configuration', () => {
  it('loads once unless forced, and falls back to default legal documents', async () => {
    const { loadSiteConfig, loadLegalDocument } = await load()
    const terms = { title: '服务条款', intro: 'i', updatedAt: '2026-01-01', sections: [] }
    const calls = mockFetch(() => json({ code: 200, data: { legal: { terms, privacy: 'text' } } }))
    await Promise.all([loadSiteConfig(), loadSiteConfig()])
    expect(await loadLegalDocument('terms')).toEqual(terms)
    expect(await loadLegalDocument('privacy')).toEqual({ title: '隐私政策', intro: '', updatedAt: '' })
    expect(calls).toHaveLength(1)
    await loadSiteConfig(true)
    expect(calls).toHaveLength(2)
  })

  it('keeps an empty answer as an empty object and retries after a failure', async () => {
    const { loadSiteConfig, loadLegalDocument } = await load()
    let fail = true
    mockFetch(() => (fail ? json({ code: 503, msg: '维护中' }) : json({ code: 200, data: null })))
    await expect(loadSiteConfig()).rejects.toThrow('维护中')
    fail = false
    expect(await loadSiteConfig()).toEqual({})
    expect((await loadLegalDocument('terms')).title).toBe('用户服务协议')
  })
})
