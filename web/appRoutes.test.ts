import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { json, mockFetch } from '@/test_support/testFetch'

async function appRouter() {
  vi.resetModules()
  const { createAppRouter } = await import('@/core/shell/router')
  const { appRoutes } = await import('./appRoutes')
  return createAppRouter(appRoutes, createMemoryHistory())
}

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('qel.desktop.member-session.v1', JSON.stringify({ token: 't', profile: { id: 1 }, quota: null }))
  mockFetch(() => json({ code: 200, data: { id: 1 } }))
})
afterEach(() => vi.unstubAllGlobals())

describe('route table', () => {
  it.each([
    ['/chat', 'chat', '交流'],
    ['/image', 'image', '图片生成'],
    ['/video', 'video', '视频生成'],
    ['/oral', 'oral', '口播'],
    ['/short-drama', 'short-drama', '短剧'],
    ['/materials', 'materials', '素材'],
    ['/resources', 'resources', '资源'],
    ['/operations', 'operations', '运营'],
    ['/settings?panel=about', 'settings', '设置'],
    ['/profile', 'settings', '设置'],
    ['/workbench', 'workbench', '口播工作室'],
    ['/video-editor', 'video-editor', '视频编辑'],
    ['/publish', 'publish', '发布'],
    ['/voice-manager', 'voice-manager', '音色'],
    ['/avatar-manager', 'avatar-manager', '数字人'],
    ['/history', 'history', '制作记录'],
    ['/login', 'login', '登录'],
    ['/no/such/page', 'not-found', '页面不存在'],
  ])('%s is the route %s titled %s', async (path, name, title) => {
    const router = await appRouter()
    await router.push(path)
    expect(router.currentRoute.value.name).toBe(name)
    expect(document.title).toBe(`${title} - QEL AI智能体`)
    // each case loads its page's modules afresh; on a busy machine that takes seconds
  }, 30_000)

  it('a page not built yet shows the placeholder with its navigation item active', async () => {
    const router = await appRouter()
    await router.push('/operations')
    const wrapper = mount({ template: '<RouterView />' }, { global: { plugins: [router] } })
    await flushPromises()
    expect(wrapper.get('.center-card h1').text()).toBe('运营')
    expect(wrapper.text()).toContain('功能准备中')
    expect(wrapper.findAll('.nav-item.active').map((a) => a.find('.nav-label').text())).toEqual(['运营'])
    wrapper.unmount()
  })
})
