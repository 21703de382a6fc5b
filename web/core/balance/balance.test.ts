import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { ApiError } from '../api'
import { memberSession } from '../env'
import { json, mockFetch } from '@/test_support/testFetch'
import BalanceAlert from './BalanceAlert.vue'
import ModelEmptyState from './ModelEmptyState.vue'
import { syncQuota } from './syncQuota'
import { useBalanceAlert } from './useBalanceAlert'

afterEach(() => {
  vi.unstubAllGlobals()
  memberSession.value = null
})

describe('useBalanceAlert', () => {
  it('raises the banner with the refusal text, and not for a technical text', () => {
    const { balanceAlert, balanceAlertText, handleOnlineError, clearBalanceAlert } = useBalanceAlert()
    expect([balanceAlert.value, balanceAlertText.value]).toEqual([false, '余额不足，请前往个人中心充值后再试。'])

    expect(handleOnlineError(new ApiError('余额不足 from POST https://x.y', 402), '生成失败')).toBe('生成失败')
    expect(balanceAlert.value).toBe(false)

    expect(handleOnlineError(new ApiError('现金余额不足，无法下载', 402))).toBe('现金余额不足，无法下载')
    expect([balanceAlert.value, balanceAlertText.value]).toEqual([true, '现金余额不足，无法下载'])

    clearBalanceAlert()
    expect(balanceAlert.value).toBe(false)
    handleOnlineError(new Error('IMAGE_E400 额度不足'))
    expect([balanceAlert.value, balanceAlertText.value]).toEqual([true, '额度不足'])
  })

  it('gives each page its own state', () => {
    const a = useBalanceAlert()
    const b = useBalanceAlert()
    a.handleOnlineError(new Error('余额不足'))
    expect(b.balanceAlert.value).toBe(false)
  })
})

async function withRouter() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { render: () => null } }] })
  await router.push('/')
  return { global: { plugins: [router] } }
}

describe('BalanceAlert', () => {
  it('shows when show turns true, hides on close until it turns true again', async () => {
    const wrapper = mount(BalanceAlert, { props: { show: true, text: '' }, ...(await withRouter()) })
    expect(wrapper.text()).toContain('余额不足，请前往个人中心充值后再试。 前往个人中心充值 →')
    expect(wrapper.get('a').attributes('href')).toBe('/settings?panel=profile#recharge')

    await wrapper.get('.el-alert__close-btn').trigger('click')
    expect(wrapper.find('.el-alert').exists()).toBe(false)

    await wrapper.setProps({ show: false, text: '现金余额不足' })
    expect(wrapper.find('.el-alert').exists()).toBe(false)
    await wrapper.setProps({ show: true })
    expect(wrapper.get('.el-alert').classes()).toContain('el-alert--error')
    expect(wrapper.text()).toContain('现金余额不足')
  })
})

describe('ModelEmptyState', () => {
  it('shows its defaults only while empty, with no close button', async () => {
    const wrapper = mount(ModelEmptyState, { props: { empty: true }, ...(await withRouter()) })
    expect(wrapper.text()).toContain('暂无可用模型')
    expect(wrapper.text()).toContain('请联系运营配置推理 / 图片 / 视频 / 短剧模型后再试。')
    expect(wrapper.text()).toContain('前往个人中心查看账户 →')
    expect(wrapper.find('.el-alert__close-btn').exists()).toBe(false)
    await wrapper.setProps({ empty: false })
    expect(wrapper.find('.el-alert').exists()).toBe(false)
  })
})

describe('syncQuota', () => {
  it('refreshes the stored quota and swallows failures', async () => {
    memberSession.value = { token: 't', profile: { id: 1 }, quota: { balance: 5 } }
    mockFetch((c) => json({ code: 200, data: c.url.endsWith('/quota') ? { balance: 2 } : { id: 1 } }))
    await syncQuota()
    expect(memberSession.value?.quota).toEqual({ balance: 2 })

    mockFetch(() => Promise.reject(new TypeError('offline')))
    await expect(syncQuota()).resolves.toBeUndefined()
    expect(memberSession.value?.quota).toEqual({ balance: 2 })
  })
})
