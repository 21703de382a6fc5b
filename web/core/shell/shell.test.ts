import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createMemoryHistory, createRouter, createWebHistory, type RouterHistory } from 'vue-router'
import { Picture, Setting } from '@element-plus/icons-vue'
import { memberSession } from '../session'
import { platformBase } from '../platform'
import BackButton from './BackButton.vue'
import { sideNavigation, type NavItem } from './navigation'
import { isAt, places } from './places'
import SideNav from './SideNav.vue'

const page = { render: () => null }
const names = ['chat', 'a', 'a-edit', 'b', 'history', 'publish', 'settings', 'profile', 'login']

async function routerAt(path: string, history: RouterHistory = createMemoryHistory()) {
  const routes = [
    ...names.map((name) => ({ path: `/${name}`, name, component: page })),
    { path: '/:pathMatch(.*)*', name: 'not-found', component: page },
  ]
  const router = createRouter({ history, routes })
  await router.push(path)
  return router
}

const items: NavItem[] = [
  { label: '甲', icon: Picture, to: '/a', activeOn: ['a', 'a-edit'], badge: '新' },
  { label: '乙', icon: Picture, to: '/b', activeOn: ['b'] },
  { label: '设置', icon: Setting, to: '/settings?panel=profile', activeOn: ['settings'] },
]

async function navAt(path: string) {
  return mount(SideNav, { global: { plugins: [await routerAt(path), sideNavigation(items)] } })
}

beforeEach(() => {
  memberSession.value = null
  document.documentElement.classList.add('dark')
})
afterEach(() => vi.unstubAllGlobals())

describe('side navigation', () => {
  it('shows the items it is given, in their order, with their badges', async () => {
    const wrapper = await navAt('/chat')
    const links = wrapper.findAll('.nav-item')
    expect(links.map((a) => [a.find('.nav-label').text(), a.attributes('href')])).toEqual([
      ['甲', '/a'],
      ['乙', '/b'],
      ['设置', '/settings?panel=profile'],
    ])
    expect(links.map((a) => a.find('.nav-badge').exists())).toEqual([true, false, false])
  })

  it.each([
    ['/a', ['甲'], false],
    ['/a-edit', ['甲'], false],
    ['/chat', [], false],
    ['/no/such/page', [], false],
    ['/settings?panel=profile', ['设置'], true],
    ['/settings?panel=about', ['设置'], false],
  ])('on %s highlights %j (avatar %s)', async (path, labels, avatarActive) => {
    const wrapper = await navAt(path)
    expect(wrapper.findAll('.nav-item.active').map((a) => a.find('.nav-label').text())).toEqual(labels)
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

describe('places', () => {
  it.each([
    ['/login', places.signIn, true],
    ['/login?redirect=%2Fchat', places.signIn, true],
    ['/chat', places.signIn, false],
    // the catch-all matches any path, the place's among them
    ['/no/such/page', places.signIn, false],
    ['/settings?panel=profile', places.profilePanel, true],
    ['/settings?panel=about', places.profilePanel, false],
    ['/settings', places.profilePanel, false],
  ])('%s is at %s: %s', async (path, place, expected) => {
    const router = await routerAt(path)
    expect(isAt(router.currentRoute.value, place)).toBe(expected)
  })
})
