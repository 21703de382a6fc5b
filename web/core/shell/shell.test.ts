import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createMemoryHistory, createRouter, createWebHistory, type RouterHistory } from 'vue-router'
import { memberSession } from '../session'
import { platformBase } from '../platform'
import BackButton from './BackButton.vue'
import SideNav from './SideNav.vue'

const page = { render: () => null }
const names = ['chat', 'image', 'oral', 'workbench', 'publish', 'history', 'resources', 'settings', 'profile', 'operations']

async function routerAt(path: string, history: RouterHistory = createMemoryHistory()) {
  const router = createRouter({ history, routes: names.map((name) => ({ path: `/${name}`, name, component: page })) })
  await router.push(path)
  return router
}

async function navAt(path: string) {
  return mount(SideNav, { global: { plugins: [await routerAt(path)] } })
}

beforeEach(() => {
  memberSession.value = null
  document.documentElement.classList.add('dark')
})
afterEach(() => vi.unstubAllGlobals())

describe('side navigation', () => {
  it.each([
    ['/chat', '交流', false],
    ['/workbench', '口播', false],
    ['/publish', '口播', false],
    ['/history', '口播', false],
    ['/resources', '口播', false],
    ['/operations', '运营', false],
    ['/settings?panel=profile', '设置', true],
    ['/settings?panel=about', '设置', false],
  ])('on %s highlights %s (avatar %s)', async (path, label, avatarActive) => {
    const wrapper = await navAt(path)
    expect(wrapper.findAll('.nav-item.active').map((a) => a.find('.nav-label').text())).toEqual([label])
    expect(wrapper.get('.avatar-link').classes('active')).toBe(avatarActive)
  })

  it('toggles the theme class on the document root without storing it', async () => {
    const wrapper = await navAt('/chat')
    const button = wrapper.get('.theme-button')
    expect([button.attributes('title'), button.attributes('aria-label')]).toEqual(['亮色模式', '切换到亮色模式'])
    await button.trigger('click')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    expect([button.attributes('title'), button.attributes('aria-label')]).toEqual(['暗色模式', '切换到暗色模式'])
    expect(localStorage.length).toBe(0)
  })

  it('shows the member avatar through the media address rule, else the silhouette', async () => {
    const wrapper = await navAt('/chat')
    expect(wrapper.find('.avatar-image').exists()).toBe(false)
    memberSession.value = { token: 't', profile: { avatar: ' uploads/a.png ' }, quota: null }
    await flushPromises()
    expect(wrapper.get('.avatar-image').attributes('src')).toBe(`${platformBase}/uploads/a.png`)
  })

  it('marks the brand while an update is waiting', async () => {
    const wrapper = await navAt('/chat')
    expect(wrapper.find('.update-badge').exists()).toBe(false)
    await wrapper.setProps({ hasUpdate: true })
    expect(wrapper.find('.brand.has-update .update-badge').exists()).toBe(true)
    expect(wrapper.get('.brand').attributes('href')).toBe('/settings?panel=about')
  })
})

describe('back button', () => {
  it('goes back one step when there is an earlier entry, else to chat', async () => {
    window.history.replaceState(null, '', '/')
    const router = await routerAt('/history', createWebHistory())
    const wrapper = mount(BackButton, { global: { plugins: [router] } })
    await wrapper.trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/chat')

    await router.push('/history')
    await router.push('/publish')
    await wrapper.trigger('click')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/history'))
    expect(wrapper.attributes('aria-label')).toBe('返回上一页')
  })
})
