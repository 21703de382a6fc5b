import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { json, mockFetch } from '@/test_support/testFetch'

async function appRouter() {
  vi.resetModules()
  const { createAppRouter } = await import('./core/shell/router')
  const { appRoutes } = await import('./appRoutes')
  return createAppRouter(appRoutes, createMemoryHistory())
}

async function appAt(path: string) {
  const router = await appRouter()
  await router.push(path)
  const { appNavItems } = await import('./appRoutes')
  const { sideNavigation } = await import('./core/shell/navigation')
  const wrapper = mount({ template: '<RouterView />' }, { global: { plugins: [router, sideNavigation(appNavItems)] } })
  await flushPromises()
  return wrapper
}

const activeLabels = (wrapper: Awaited<ReturnType<typeof appAt>>) =>
  wrapper.findAll('.nav-item.active').map((a) => a.find('.nav-label').text())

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
    const wrapper = await appAt('/operations')
    expect(wrapper.get('.center-card h1').text()).toBe('运营')
    expect(wrapper.text()).toContain('功能准备中')
    expect(activeLabels(wrapper)).toEqual(['运营'])
    wrapper.unmount()
  })
})

describe('side navigation', () => {
  it('lists the features\' items in their order', async () => {
    const wrapper = await appAt('/no/such/page')
    const links = wrapper.findAll('.nav-item')
    const badge = (a: (typeof links)[number]) => (a.find('.nav-badge').exists() ? a.find('.nav-badge').text() : '')
    expect(links.map((a) => [a.find('.nav-label').text(), a.attributes('href'), badge(a)])).toEqual([
      ['交流', '/chat', ''],
      ['图片', '/image', ''],
      ['视频', '/video', ''],
      ['口播', '/oral', '免费'],
      ['短剧', '/short-drama', ''],
      ['素材', '/materials', ''],
      ['运营', '/operations', ''],
      ['设置', '/settings?panel=profile', ''],
    ])
    wrapper.unmount()
  })

  it.each([
    ['/workbench', '口播', false],
    ['/publish', '口播', false],
    ['/history', '口播', false],
    ['/resources', '口播', false],
    ['/voice-manager', '口播', false],
    ['/avatar-manager', '口播', false],
    ['/profile', '设置', true],
    ['/settings?panel=about', '设置', false],
  ])('on %s highlights %s (avatar %s)', async (path, label, avatarActive) => {
    const wrapper = await appAt(path)
    expect(activeLabels(wrapper)).toEqual([label])
    expect(wrapper.get('.avatar-link').classes('active')).toBe(avatarActive)
    wrapper.unmount()
  }, 30_000)
})
