import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { memberSession } from '@/core/session'
import ProfilePanel from './ProfilePanel.vue'
import ReferralPanel from './ReferralPanel.vue'

afterEach(() => {
  memberSession.value = null
})

describe('signed-out panels', () => {
  it.each([
    [ProfilePanel, '尚未登录', '登录后可编辑个人资料、查看余额并使用密卡充值。', '/settings?panel=profile'],
    [ReferralPanel, '我的推广', '登录后可查看邀请码、邀请链接、推广数据和累计提成。', '/settings?panel=referral'],
  ])('%#: shows the invitation to sign in and returns to the panel', async (panel, title, text, redirect) => {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { render: () => null } }] })
    await router.push('/settings')
    const wrapper = mount(panel, { global: { plugins: [router] } })
    expect(wrapper.get('h2').text()).toBe(title)
    expect(wrapper.text()).toContain(text)
    await wrapper.get('button').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/login')
    expect(router.currentRoute.value.query.redirect).toBe(redirect)
    wrapper.unmount()
  })
})
