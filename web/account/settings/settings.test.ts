import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { memberSession } from '@/core/session'
import { resetDesktopUpdate, useDesktopUpdate } from '@/core/overlays/update/useDesktopUpdate'
import { json, mockFetch } from '@/test_support/testFetch'
import { money, rate } from './format'
import { panelFromQuery } from './panels'
import SettingsPage from './SettingsPage.vue'

describe('formats', () => {
  it.each([
    [12.5, '12.50'],
    ['3', '3.00'],
    ['abc', '0.00'],
    [null, '0.00'],
    [Number.NaN, '0.00'],
  ])('money(%s) is %s', (value, text) => expect(money(value)).toBe(text))

  it.each([
    [0.05, '5%'],
    [0.085, '8.5%'],
    [0.1234, '12.3%'],
    [undefined, '-'],
    ['', '-'],
  ])('rate(%s) is %s', (value, text) => expect(rate(value)).toBe(text))
})

describe('panel from the query', () => {
  it.each([
    ['profile', 'profile'],
    ['referral', 'referral'],
    ['agent', 'agent'],
    ['model', 'agent'],
    ['about', 'about'],
    ['wallet', 'profile'],
    [undefined, 'profile'],
    [['about', 'agent'], 'about'],
  ])('%s opens %s', (value, panel) => expect(panelFromQuery(value)).toBe(panel))
})

describe('settings frame', () => {
  beforeEach(() => {
    memberSession.value = { token: 't', profile: { id: 1, totalCommission: 3 }, quota: { cashBalance: 12.5 } }
  })
  afterEach(() => {
    memberSession.value = null
    vi.unstubAllGlobals()
  })

  async function mountAt(path: string) {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/settings', name: 'settings', component: SettingsPage },
        { path: '/login', name: 'login', component: { render: () => null } },
        { path: '/:any(.*)*', component: { render: () => null } },
      ],
    })
    await router.push(path)
    const wrapper = mount({ template: '<RouterView />' }, { global: { plugins: [router] } })
    await flushPromises()
    return { router, wrapper }
  }

  it('shows the four entries with their meta lines and follows the query', async () => {
    mockFetch(() => json({ code: 200, data: null }))
    const { router, wrapper } = await mountAt('/settings?panel=model')
    expect(wrapper.find('.update-dot').exists()).toBe(false)
    const cards = wrapper.findAll('.entry-card')
    expect(cards.map((c) => c.find('.entry-meta').text())).toEqual(['余额 ¥12.50', '累计 ¥3.00', '1 可用 · 2 待安装', `v${__APP_VERSION__}`])
    expect(wrapper.get('.entry-card.active .entry-title').text()).toBe('插件市场')
    await cards[3].trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/settings?panel=about')
    // exactly, without the spaces that pushed it out of line with the other titles
    expect(wrapper.get('.entry-card.active .entry-title').element.textContent).toBe('关于')
    useDesktopUpdate().hasUpdate.value = true
    await flushPromises()
    expect(wrapper.get('.entry-card.active .update-dot').attributes('aria-label')).toBe('有新版本')
    resetDesktopUpdate()
    wrapper.unmount()
  })

  it('reads the local service status once on opening, whatever the panel', async () => {
    mockFetch(() => json({ code: 200, data: null }))
    const commands: string[] = []
    window.__QEL_BRIDGE__ = {
      Channel: class {} as never,
      signal: () => {},
      invoke: async (cmd) => {
        commands.push(cmd)
        return cmd === 'local_agent_logs' ? { lines: [] } : { modelsReady: true }
      },
    }
    const { wrapper } = await mountAt('/settings?panel=profile')
    await vi.waitFor(() => expect(commands).toEqual(['local_agent_status', 'local_agent_logs']))
    wrapper.unmount()
    delete window.__QEL_BRIDGE__
  })

  it('logs out and goes to sign-in', async () => {
    mockFetch(() => json({ code: 200, data: null }))
    const { router, wrapper } = await mountAt('/settings')
    await wrapper.get('.logout').trigger('click')
    await flushPromises()
    expect(memberSession.value).toBeNull()
    expect(router.currentRoute.value.path).toBe('/login')
    expect(document.body.textContent).toContain('已退出登录')
    wrapper.unmount()
  })
})
