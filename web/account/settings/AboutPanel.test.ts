import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { loadSiteConfig, platformBase } from '@/core/platform'
import { resetDesktopUpdate, useDesktopUpdate } from '@/core/overlays/update/useDesktopUpdate'
import { fakeBridge, removeBridge } from '@/test_support/fakeBridge'
import { json, mockFetch } from '@/test_support/testFetch'
import AboutPanel from './AboutPanel.vue'
import SupportBlock from './SupportBlock.vue'

// The release record from the site, the site data from the platform.
function platform(release: unknown, site: unknown = {}) {
  mockFetch((call) => {
    if (call.url.endsWith('/api/portal/desktop/release'))
      return release instanceof Error ? Promise.reject(release) : json({ code: 200, msg: '', data: release })
    if (call.url.endsWith('/api/portal/site')) return json({ code: 200, msg: '', data: site })
    return json({ code: 404 }, 404)
  })
}

afterEach(() => {
  removeBridge()
  vi.unstubAllGlobals()
  resetDesktopUpdate()
  document.body.innerHTML = ''
})

const button = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim().startsWith(text))

describe('AboutPanel', () => {
  it.each([
    ['unreachable site', new TypeError('offline'), null, '暂时无法连接官网检查更新'],
    ['installable update', { version: '1.1.0' }, { version: '1.2.0', installable: true }, '发现新版本 v1.2.0，可一键下载安装'],
    ['site-only update', { version: '1.3.0' }, null, '发现新版本 v1.3.0，请使用下载页或稍后重试应用内更新'],
    ['up to date', { version: '1.1.0', hint: '已发布' }, null, '当前已是最新版本'],
  ])('a manual check with %s says so', async (_name, release, shell, text) => {
    platform(release)
    if (shell) fakeBridge({ 'plugin:updater|check': () => shell })
    const wrapper = mount(AboutPanel, { attachTo: document.body })
    await flushPromises()
    button('检查更新')!.click()
    await flushPromises()
    expect(document.body.textContent).toContain(text)
    wrapper.unmount()
  })

  it('shows the versions, the install button and the release text', async () => {
    platform({ version: '1.1.0', changelogLines: ['修复问题'], updatedAt: '2026-12-01' })
    fakeBridge({ 'plugin:updater|check': () => ({ version: '1.2.0', installable: true }) })
    const wrapper = mount(AboutPanel, { attachTo: document.body })
    await flushPromises()
    expect(wrapper.find('.current-version').text()).toBe('v1.1.0')
    expect(wrapper.find('.latest-version').text()).toBe('v1.2.0')
    expect(wrapper.find('.latest-version').classes()).toContain('highlight')
    expect(button('下载并安装 v1.2.0')).toBeDefined()
    expect(wrapper.find('.about-release').text()).toContain('检测到新版本 v1.2.0（2026-12-01）。')
    expect(wrapper.find('.about-release').text()).toContain('修复问题')
    expect(wrapper.find('.about-release').text()).toContain('可点击「下载并安装」在应用内完成更新。')
    expect(wrapper.text()).toContain('www.qelai.com')
    wrapper.unmount()
  })

  it('an install failure shows the host\'s text', async () => {
    platform({ version: '1.1.0' })
    fakeBridge({
      'plugin:updater|check': () => ({ version: '1.2.0', installable: true }),
      'plugin:updater|download_and_install': () => {
        throw '更新包签名无效: 文件内容与签名不符'
      },
    })
    const wrapper = mount(AboutPanel, { attachTo: document.body })
    await flushPromises()
    button('下载并安装')!.click()
    await flushPromises()
    expect(wrapper.find('.update-progress').text()).toContain('更新包签名无效')
    expect(useDesktopUpdate().progress.stage).toBe('error')
    wrapper.unmount()
  })
})

describe('SupportBlock', () => {
  it.each([
    [{ contact: { serviceQr: 'https://cdn/qr.png', wechatQr: '/media/wx.png' } }, 'https://cdn/qr.png'],
    [{ contact: { serviceQr: ' ', wechatQr: '/media/wx.png' } }, `${platformBase}/media/wx.png`],
    [{}, `${platformBase}/assets/wechat-service-qr.png`],
  ])('site data %j shows %s', async (site, src) => {
    platform(null, site)
    await loadSiteConfig(true)
    const wrapper = mount(SupportBlock, { props: { qrHint: '扫码' } })
    expect(wrapper.text()).toContain('正在加载服务号二维码…')
    await flushPromises()
    expect(wrapper.find('img[alt="微信服务号二维码"]').attributes('src')).toBe(src)
    expect(wrapper.text()).toContain('扫码')
    wrapper.unmount()
  })
})
