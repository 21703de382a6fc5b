import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { memberSession } from '@/core/session'
import { fakePlatform } from '@/test_support/fakePlatform'
import MaterialsPage from './MaterialsPage.vue'

class FakeObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}

async function mountPage() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/materials', name: 'materials', component: MaterialsPage },
      { path: '/:rest(.*)*', component: defineComponent({ render: () => null }) },
    ],
  })
  await router.push('/materials')
  const wrapper = mount(MaterialsPage, { global: { plugins: [router], stubs: { ShellFrame: { template: '<div><slot /></div>' } } }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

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
  it('signed out: the header, and the empty works and square texts', async () => {
    fakePlatform({ 'GET /api/client/materials/config': () => ({}) })
    const wrapper = await mountPage()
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

  it('its scroll box takes the focus on entry, but not from a field', async () => {
    fakePlatform({ 'GET /api/client/materials/config': () => ({}) })
    let wrapper = await mountPage()
    expect(document.activeElement).toBe(document.querySelector('.materials-page'))
    wrapper.unmount()
    const field = document.body.appendChild(document.createElement('input'))
    field.focus()
    wrapper = await mountPage()
    expect(document.activeElement).toBe(field)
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
})
