import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { json, mockFetch } from '@/test_support/testFetch'

const SESSION_KEY = 'qel.desktop.member-session.v1'

async function appRouter() {
  vi.resetModules()
  const { createAppRouter } = await import('./router')
  const { assembleRoutes } = await import('./routes')
  // the sign-in page and the others are features'; stand-ins keep the guard's target
  const page = { render: () => null }
  const login = { path: '/login', name: 'login', component: page, meta: { title: '登录', public: true } }
  const other = { path: '/page', name: 'page', component: page, meta: { title: '某页' } }
  return createAppRouter(assembleRoutes([login, other]), createMemoryHistory())
}

function signIn() {
  localStorage.setItem(SESSION_KEY, JSON.stringify({ token: 't', profile: { id: 1 }, quota: null }))
}

beforeEach(() => localStorage.clear())
afterEach(() => vi.unstubAllGlobals())

describe('guard', () => {
  it.each([
    ['/image?x=1', '/login?redirect=%2Fimage%3Fx%3D1', '/image?x=1'],
    ['/video?a=1&b=2#end', '/login?redirect=%2Fvideo%3Fa%3D1%26b%3D2%23end', '/video?a=1&b=2#end'],
    ['/', '/login?redirect=%2Fchat', '/chat'],
  ])('sends a signed-out visit of %s to sign-in', async (path, fullPath, redirect) => {
    const router = await appRouter()
    await router.push(path)
    expect(router.currentRoute.value.fullPath).toBe(fullPath)
    expect(router.currentRoute.value.query.redirect).toBe(redirect)
    expect(document.title).toBe('登录 - QEL AI智能体')
  })

  it('waits for the start-up refresh: a token the server rejects ends on sign-in', async () => {
    signIn()
    mockFetch(() => json({ code: 401, msg: '登录已失效' }, 401))
    const router = await appRouter()
    await router.push('/page')
    expect(router.currentRoute.value.fullPath).toBe('/login?redirect=%2Fpage')
  })

  it.each([
    ['/page', 'page', '某页 - QEL AI智能体'],
    ['/no/such/page?q=1', 'not-found', '页面不存在 - QEL AI智能体'],
    ['/index.html', 'not-found', '页面不存在 - QEL AI智能体'],
  ])('lets a member open %s', async (path, name, title) => {
    signIn()
    mockFetch(() => json({ code: 200, data: { id: 1 } }))
    const router = await appRouter()
    await router.push(path)
    expect(router.currentRoute.value.name).toBe(name)
    expect(document.title).toBe(title)
  })

  it('redirects the start address home', async () => {
    signIn()
    mockFetch(() => json({ code: 200, data: { id: 1 } }))
    const router = await appRouter()
    await router.push('/index.html')
    expect(router.currentRoute.value.path).toBe('/chat')
  })
})
