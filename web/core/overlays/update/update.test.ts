import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { json, mockFetch } from '@/test_support/testFetch'
import { fakeBridge, removeBridge } from '@/test_support/fakeBridge'
import DesktopUpdatePrompt from './DesktopUpdatePrompt.vue'
import { mergeRelease, releaseFromAnswer } from './release'
import { resetDesktopUpdate, useDesktopUpdate } from './useDesktopUpdate'
import { compareVersions, machinePlatform, sizeText, versionLabel } from './version'

afterEach(() => {
  removeBridge()
  vi.unstubAllGlobals()
  sessionStorage.clear()
  resetDesktopUpdate()
})

describe('versions and sizes', () => {
  it.each([
    ['v1.2', '1.1.0', 1],
    ['1.1', '1.1.0', 0],
    ['1.1.0.1', '1.1.0', 1],
    ['V1.0.9', '1.1.0', -1],
    ['', '0.0.0', 0],
    ['1.x.0', '1.0.0', 0],
    ['1.10', '1.9.9', 1],
  ])('%s against %s', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order)
  })

  it.each([
    ['v1.2', 'v1.2'],
    ['V1.2', 'v1.2'],
    [' 1.2.0 ', 'v1.2.0'],
  ])('label of %j is %s', (version, label) => {
    expect(versionLabel(version)).toBe(label)
  })

  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [3 * 1024 ** 4, '3072.0 GB'],
  ])('size %d is %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text)
  })

  it.each([
    [{ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', platform: 'Win32' }, 'windows'],
    [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)', platform: 'MacIntel' }, 'macos'],
    [{ userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', platform: 'Linux x86_64' }, 'linux'],
    [{ userAgent: 'Something', platform: '' }, null],
  ])('platform of %j', (nav, platform) => {
    expect(machinePlatform(nav)).toBe(platform)
  })
})

describe('release record', () => {
  it('takes the platform entry over the top-level version', () => {
    const answer = { version: '1.2.0', platformVersions: { windows: ' 1.0.9 ', linux: 120, macos: '' } }
    const windows = releaseFromAnswer(answer, 'windows')
    expect(windows).toMatchObject({ version: '1.0.9', hasUpdate: false, platformVersions: { windows: '1.0.9', linux: '120' } })
    expect(windows.platformVersions).not.toHaveProperty('macos')
    expect(releaseFromAnswer(answer, 'macos')).toMatchObject({ version: '1.2.0', hasUpdate: true })
    // the shell's updater still offers its own package
    const merged = mergeRelease(windows, { version: '1.2.0', notes: '', installable: true, reason: '' }, 'windows')
    expect(merged).toMatchObject({ version: '1.2.0', hasUpdate: true, canInstallInApp: true })
  })

  it('reads odd or missing fields as defaults', () => {
    const r = releaseFromAnswer({ changelogLines: 'not a list', hint: ' 提示 ', updatedAt: 20261201, updaterVersions: {} }, 'linux')
    expect(r).toMatchObject({
      version: '1.1.0',
      hasUpdate: false,
      updateNotes: '提示',
      changelogLines: [],
      updatedAt: '20261201',
      platformVersions: { windows: '1.1.0', macos: '1.1.0', linux: '1.1.0' },
    })
    expect(r).not.toHaveProperty('updaterVersions')
    expect(r.downloadPageUrl).toMatch(/\/download$/)
    expect(releaseFromAnswer({ changelogLines: [' a ', '', 3, null] }).changelogLines).toEqual(['a', '3'])
    expect(releaseFromAnswer({ updateNotes: ' 说明 ', hint: '提示' }).updateNotes).toBe('说明')
  })

  it.each([
    ['the shell\'s notes before the site\'s', '壳说明', '壳说明'],
    ['the site\'s notes when the shell has none', '', '站点说明'],
  ])('merged notes: %s', (_name, shellNotes, notes) => {
    const site = releaseFromAnswer({ version: '1.2.0', updateNotes: '站点说明' }, 'linux')
    expect(mergeRelease(site, { version: '1.2.0', notes: shellNotes, installable: true, reason: '' }, 'linux')?.updateNotes).toBe(notes)
  })

  it('without the site the shell\'s update is offered with its version and notes', () => {
    expect(mergeRelease(null, null)).toBeNull()
    expect(mergeRelease(null, { version: '1.3.0', notes: '修复', installable: true, reason: '' })).toMatchObject({
      version: '1.3.0',
      updateNotes: '修复',
      hasUpdate: true,
      canInstallInApp: true,
      platformVersions: { linux: '1.3.0' },
    })
  })
})

function publish(data: unknown) {
  mockFetch((call) => {
    if (call.url.endsWith('/api/portal/desktop/release')) return data instanceof Error ? Promise.reject(data) : json({ code: 200, msg: '', data })
    return json({ code: 404 }, 404)
  })
}

describe('checkUpdate', () => {
  it('fails a manual check with the fixed text and gives none when silent', async () => {
    publish(new TypeError('Failed to fetch'))
    const { checkUpdate, checking, release } = useDesktopUpdate()
    await expect(checkUpdate()).rejects.toThrow('暂时无法连接官网检查更新')
    await expect(checkUpdate(true)).resolves.toBeNull()
    expect(checking.value).toBe(false)
    expect(release.value).toBeNull()
  })

  it('merges the site with the shell and leaves progress alone when silent', async () => {
    publish({ version: '1.2.0', changelogLines: ['新功能'] })
    fakeBridge({ 'plugin:updater|check': () => ({ version: '1.2.1', body: '', installable: true }) })
    const update = useDesktopUpdate()
    update.progress.stage = 'error'
    const r = await update.checkUpdate(true)
    expect(r).toMatchObject({ version: '1.2.1', canInstallInApp: true, hasUpdate: true, changelogLines: ['新功能'] })
    expect(update.hasUpdate.value).toBe(true)
    expect(update.progress.stage).toBe('error')
    await update.checkUpdate()
    expect(update.progress.stage).toBe('idle')
  })
})

describe('installUpdate', () => {
  it('refuses outside the shell and without a package', async () => {
    const { installUpdate } = useDesktopUpdate()
    await expect(installUpdate()).rejects.toThrow('仅桌面客户端支持应用内更新')
    fakeBridge({ 'plugin:updater|check': () => null })
    await expect(installUpdate()).rejects.toThrow('未检测到可安装的更新包')
  })

  it.each([
    [
      'with a size',
      4096,
      [
        ['downloading', 0, '准备下载 v1.2.0…'],
        ['downloading', 0, '正在下载更新（4.0 KB）…'],
        ['downloading', 25, '正在下载 1.0 KB / 4.0 KB'],
        ['downloading', 99, '正在下载 4.0 KB / 4.0 KB'],
        ['installing', 100, '下载完成，正在安装…'],
        ['finished', 100, '更新已安装，即将重启应用…'],
      ],
    ],
    [
      'with a zero total',
      0,
      [
        ['downloading', 0, '准备下载 v1.2.0…'],
        ['downloading', 0, '正在下载更新…'],
        ['downloading', 0, '正在下载更新…'],
        ['downloading', 0, '正在下载更新…'],
        ['installing', 100, '下载完成，正在安装…'],
        ['finished', 100, '更新已安装，即将重启应用…'],
      ],
    ],
  ])('follows the events %s, then restarts', async (_name, total, expected) => {
    const update = useDesktopUpdate()
    const seen: unknown[] = []
    const record = () => seen.push([update.progress.stage, update.progress.percent, update.progress.message])
    const bridge = fakeBridge({
      'plugin:updater|check': () => ({ version: '1.2.0', body: '', installable: true }),
      'plugin:updater|download_and_install': (_args, send) => {
        record()
        for (const m of [
          { event: 'Started', data: { contentLength: total } },
          { event: 'Progress', data: { chunkLength: 1024 } },
          { event: 'Progress', data: { chunkLength: 3072 } },
          { event: 'Finished' },
        ]) {
          send(m)
          record()
        }
        return null
      },
      'plugin:process|restart': () => {
        record()
        return null
      },
    })
    await update.installUpdate()
    expect(seen).toEqual(expected)
    expect(bridge.count('plugin:process|restart')).toBe(1)
    expect(update.installing.value).toBe(false)
  })

  it('ends in the error stage with the host\'s text and the percent reached', async () => {
    const bridge = fakeBridge({
      'plugin:updater|check': () => ({ version: '1.2.0', body: '', installable: true }),
      'plugin:updater|download_and_install': (_args, send) => {
        send({ event: 'Started', data: { contentLength: 100 } })
        send({ event: 'Progress', data: { chunkLength: 40 } })
        throw '更新包签名无效: 文件内容与签名不符'
      },
    })
    const update = useDesktopUpdate()
    await expect(update.installUpdate()).rejects.toThrow('更新包签名无效')
    expect({ ...update.progress }).toEqual({ stage: 'error', percent: 40, message: '更新包签名无效: 文件内容与签名不符' })
    expect(bridge.count('plugin:process|restart')).toBe(0)
    expect(update.installing.value).toBe(false)
  })

  it('a system-wide installation is refused before anything is downloaded', async () => {
    const bridge = fakeBridge({
      'plugin:updater|check': () => ({ version: '1.2.0', installable: false, reason: '当前为系统级安装' }),
    })
    const update = useDesktopUpdate()
    await expect(update.installUpdate()).rejects.toThrow('当前为系统级安装')
    expect(bridge.count('plugin:updater|download_and_install')).toBe(0)
    publish({ version: '1.1.0' })
    expect(await update.checkUpdate()).toMatchObject({ hasUpdate: true, canInstallInApp: false, version: '1.2.0' })
  })
})

describe('DesktopUpdatePrompt', () => {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { render: () => null } }] })
  let shellVersion = '1.2.0'

  beforeEach(() => {
    shellVersion = '1.2.0'
    fakeBridge({ 'plugin:updater|check': () => ({ version: shellVersion, body: '', installable: true }) })
    publish(new TypeError('offline'))
  })

  it('is dismissed per version for the run', async () => {
    const wrapper = mount(DesktopUpdatePrompt, { global: { plugins: [router] }, attachTo: document.body })
    const { checkUpdate } = useDesktopUpdate()
    await checkUpdate(true)
    await flushPromises()
    expect(wrapper.find('h2').text()).toBe('发现 v1.2.0')
    expect(wrapper.text()).toContain('立即更新到 v1.2.0')
    await wrapper.find('button[aria-label="关闭"]').trigger('click')
    expect(wrapper.find('.update-layer').exists()).toBe(false)
    expect(sessionStorage.getItem('qel-update-prompt-dismiss-1.2.0')).toBe('1')

    await checkUpdate(true)
    await flushPromises()
    expect(wrapper.find('.update-layer').exists()).toBe(false)
    shellVersion = '1.2.1'
    await checkUpdate(true)
    await flushPromises()
    expect(wrapper.find('h2').text()).toBe('发现 v1.2.1')
    // a click on the dimmed layer beside the card dismisses too
    await wrapper.find('.update-layer').trigger('click')
    expect(sessionStorage.getItem('qel-update-prompt-dismiss-1.2.1')).toBe('1')
    wrapper.unmount()
  })

  it('stays closed outside the desktop shell', async () => {
    removeBridge()
    publish({ version: '9.0.0' })
    const wrapper = mount(DesktopUpdatePrompt, { global: { plugins: [router] } })
    await useDesktopUpdate().checkUpdate(true)
    await flushPromises()
    expect(useDesktopUpdate().hasUpdate.value).toBe(true)
    expect(wrapper.find('.update-layer').exists()).toBe(false)
    wrapper.unmount()
  })
})
