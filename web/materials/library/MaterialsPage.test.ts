import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { memberSession } from '@/core/session'
import { fakePlatform, type Answer, type Call } from '@/test_support/fakePlatform'
import { toasts } from '@/test_support/toasts'
import MaterialsPage from './MaterialsPage.vue'

class FakeObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}

// every item in one column: the grid's own layout has its tests
const WaterfallGrid = defineComponent({
  props: { items: { type: Array, required: true } },
  setup: (props, { slots }) => () => h('div', props.items.map((item) => slots.default?.({ item, mediaHeight: 100, onMediaSize: () => {} }))),
})

async function mountPage(path = '/materials') {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/materials', name: 'materials', component: MaterialsPage },
      { path: '/:rest(.*)*', component: defineComponent({ render: () => null }) },
    ],
  })
  await router.push(path)
  const wrapper = mount(MaterialsPage, { global: { plugins: [router], stubs: { ShellFrame: { template: '<div><slot /></div>' }, WaterfallGrid } }, attachTo: document.body })
  // the works wait for the talking-head history's own chunk
  await vi.dynamicImportSettled()
  await flushPromises()
  return Object.assign(wrapper, { router })
}

const KEY = 'mat-abc123def456'
const SQUARE = 'GET /api/client/materials/square'
const material = (key: string, extra: Record<string, unknown> = {}) => ({ materialKey: key, title: `作品 ${key}`, sourceType: 'image', price: 2, ...extra })

function signedInRoutes(extra: Record<string, (call: Call) => Answer> = {}) {
  return {
    'GET /api/client/materials/config': () => ({ topicTags: ['海', '山'] }),
    'GET /api/client/materials/mine': () => [],
    [SQUARE]: () => ({ items: [material(KEY)], total: 1 }),
    'GET /api/client/tasks': () => ({ items: [] }),
    'GET /api/client/works': () => [],
    ...extra,
  }
}
const signIn = () => (memberSession.value = { token: 'tok', profile: { id: 1, inviteCode: '123456' }, quota: null })

const text = () => document.body.textContent ?? ''
function button(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)
  if (!found) throw new Error(`no button ${label}`)
  return found
}

let clipboard = ''
beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  document.body.innerHTML = ''
  vi.stubGlobal('IntersectionObserver', FakeObserver)
  vi.stubGlobal('ResizeObserver', FakeObserver)
  Object.defineProperty(navigator, 'clipboard', {
    value: { readText: async () => clipboard, writeText: async (t: string) => void (clipboard = t) },
    configurable: true,
  })
})
afterEach(() => {
  memberSession.value = null
  vi.unstubAllGlobals()
})

describe('materials page', () => {
  it('signed out: the header, and the empty works and square texts; nothing of the member is asked for', async () => {
    const platform = fakePlatform({ 'GET /api/client/materials/config': () => ({}) })
    const wrapper = await mountPage()
    expect(platform.calls.map((c) => c.path)).toEqual(['/api/client/materials/config'])
    expect(text()).toContain('素材中心')
    expect(text()).toContain('汇总图片、视频、口播与短剧历史记录，发布到素材广场；他人下载将扣余额，您可获得收入。')
    expect(text()).toContain('素材收入¥0.00')
    expect(text()).toContain('暂无可用作品完成图片、视频或口播生成后，可在此发布到素材广场。')
    expect(text()).not.toContain('分享全部作品口令')
    button('素材广场').click()
    await flushPromises()
    expect(text()).toContain('暂无广场素材成为第一个发布作品的创作者吧。')
    expect(text()).toContain('我的收藏')
    wrapper.unmount()
  })

  it('the share sheet copies the creator text and keeps the watcher from offering it back', async () => {
    memberSession.value = { token: 't', profile: { id: 1, inviteCode: '246810' }, quota: null }
    fakePlatform({
      'GET /api/client/materials/config': () => ({}),
      'GET /api/client/materials/mine': () => [],
      'GET /api/client/materials/square': () => ({ items: [], total: 0 }),
      'GET /api/client/tasks': () => ({ items: [] }),
      'GET /api/client/works': () => [],
    })
    const wrapper = await mountPage()
    button('分享全部作品口令').click()
    await flushPromises()
    expect(text()).toContain('分享 QEL AI 口令')
    expect(text()).toContain('分享您的全部素材广场作品，好友复制口令后打开 QEL AI 即可浏览。')
    expect(JSON.parse(sessionStorage.getItem('qel-share-token-dismissed') ?? '[]')).toEqual(['#q246810q#'])
    button('复制口令').click()
    await flushPromises()
    expect(clipboard).toMatch(/查看全部作品\n#Q246810Q#$/)
    expect(text()).toContain('口令已复制，快去分享给好友吧')
    wrapper.unmount()
  })

  it('loads the configuration, then the published list with the square, then the works, marked and with their income', async () => {
    signIn()
    const platform = fakePlatform(
      signedInRoutes({
        'GET /api/client/materials/mine': () => [
          { materialKey: KEY, status: 'published', sourceType: 'oral', sourceRef: 'w1', incomeTotal: 1.5 },
          { materialKey: 'mat-zzzzzzzzzzzz', status: 'offline', sourceType: 'oral', sourceRef: 'w2', incomeTotal: 2 },
        ],
        'GET /api/client/works': () => [
          { id: 'w1', type: '口播', title: '早安', desc: '问候', previewUrl: 'https://cdn/w1.mp4', time: '2026-01-02 10:00:00' },
          { id: 'w2', type: '口播', title: '晚安', desc: '', previewUrl: 'https://cdn/w2.mp4', time: '2026-01-01 10:00:00' },
        ],
      }),
    )
    const wrapper = await mountPage()
    const order = platform.calls.map((c) => `${c.method} ${c.path}`)
    expect(order[0]).toBe('GET /api/client/materials/config')
    expect(order.indexOf('GET /api/client/works')).toBeGreaterThan(order.indexOf(SQUARE))
    expect(text()).toContain('素材收入¥3.50')
    const cards = [...document.querySelectorAll('.work-card')].map((c) => [c.querySelector('h3')?.textContent, !!c.querySelector('.published')])
    expect(cards).toEqual([
      ['早安', true],
      ['晚安', false],
    ])
    button('素材广场').click()
    await flushPromises()
    expect(text()).toContain('全部海山我的收藏')
    wrapper.unmount()
  })
})

describe('the page address', () => {
  it('open shows the detail on the square tab without counting an open; keyword searches', async () => {
    signIn()
    const platform = fakePlatform(signedInRoutes({ [`GET /api/client/materials/${KEY}`]: () => material(KEY, { downloadCount: 3 }) }))
    const wrapper = await mountPage(`/materials?open=${KEY}&keyword=654321`)
    expect(button('素材广场').getAttribute('aria-selected')).toBe('true')
    expect(document.querySelector('.el-dialog')?.textContent).toContain('下载次数3')
    expect(localStorage.getItem('qel.material.views.v1')).toBeNull()
    expect(platform.calls.filter((c) => c.path === '/api/client/materials/square').at(-1)?.query.keyword).toBe('654321')
    wrapper.unmount()
  })

  it('a material that is gone shows the message, else the fallback', async () => {
    signIn()
    fakePlatform(signedInRoutes({ [`GET /api/client/materials/${KEY}`]: () => new Error('素材不存在或已下架') }))
    const wrapper = await mountPage(`/materials?open=${KEY}`)
    expect(toasts()).toEqual(['素材不存在或已下架'])
    wrapper.unmount()
  })

  it('the favourite tag sends a signed-out member to sign in first', async () => {
    fakePlatform({ 'GET /api/client/materials/config': () => ({}) })
    const wrapper = await mountPage('/materials?tag=favorite')
    expect(wrapper.router.currentRoute.value.fullPath).toBe('/login?redirect=/materials?tag=favorite')
    wrapper.unmount()
  })

  it('"我的收藏" shows the favourites of what is loaded; filters reach the request', async () => {
    signIn()
    localStorage.setItem('qel.material.favorites.v1', JSON.stringify(['square:mat-aaaaaaaaaaa2']))
    const platform = fakePlatform(signedInRoutes({ [SQUARE]: () => ({ items: [material('mat-aaaaaaaaaaa1'), material('mat-aaaaaaaaaaa2')], total: 2 }) }))
    const wrapper = await mountPage('/materials?tag=favorite')
    const lastQuery = () => platform.calls.filter((c) => c.path === '/api/client/materials/square').at(-1)?.query
    button('视频').click()
    await flushPromises()
    expect(lastQuery()).toEqual({ page: '1', size: '20', type: 'video' })
    button('最热').click()
    await flushPromises()
    expect(lastQuery()).toEqual({ page: '1', size: '20', sort: 'hot', type: 'video' })
    expect([...document.querySelectorAll('.square-card h3')].map((h) => h.textContent)).toEqual(['作品 mat-aaaaaaaaaaa2'])
    wrapper.unmount()
  })
})
