// @vitest-environment jsdom
// DOMPurify needs a faithful DOM; happy-dom drops and keeps the wrong nodes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { fakePlatform } from '@/test_support/fakePlatform'
import { memberSession } from '../env'
import { sanitizeNoticeHtml } from './sanitizeNotice'
import { dismissedRecently, missingProfileFields, storeDismissal } from './profile'
import ProfileSetupPrompt from './ProfileSetupPrompt.vue'
import SystemNoticePrompt from './SystemNoticePrompt.vue'
import WechatMpBindPrompt from './WechatMpBindPrompt.vue'

vi.mock('../session', async (original) => ({
  ...(await original<typeof import('../session')>()),
  waitForAuthReady: () => Promise.resolve(),
}))

const blank = { render: () => null }
let router: Router
let wrapper: VueWrapper | null = null

function signIn(profile: Record<string, unknown> | null) {
  memberSession.value = { token: 'tok', profile, quota: null }
}

async function show(component: object, path = '/chat') {
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/login', name: 'login', component: blank },
      { path: '/settings', name: 'settings', component: blank },
      { path: '/chat', name: 'chat', component: blank },
      { path: '/image', name: 'image', component: blank },
    ],
  })
  await router.push(path)
  wrapper = mount(component, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

const dialog = (title: string) =>
  [...document.querySelectorAll<HTMLElement>('.el-dialog')].find(
    (d) => d.querySelector('.el-dialog__title')?.textContent === title && d.closest<HTMLElement>('.el-overlay')?.style.display !== 'none',
  )
const button = (root: ParentNode, text: string) =>
  [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text)!

beforeEach(() => {
  localStorage.clear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  memberSession.value = null
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('notice markup', () => {
  it.each([
    ['<p>hi<script>alert(1)</script></p>', '<p>hi</p>'],
    ['<img src="https://x/a.png" onerror="alert(1)">', '<img src="https://x/a.png">'],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="data:text/html,hi">x</a>', '<a>x</a>'],
    ['<a href="//evil.example/x">x</a>', '<a>x</a>'],
    ['<a href="/\\evil.example/x">x</a>', '<a>x</a>'],
    ['<a href="/\t/evil.example/x">x</a>', '<a>x</a>'],
    ['<iframe src="https://x"></iframe><b>b</b>', '<b>b</b>'],
    ['<form action="https://x"><input name="a"><button>go</button></form>ok', 'gook'],
    ['<p style="background:url(https://x/t.png)">s</p>', '<p>s</p>'],
    ['<svg><script>alert(1)</script></svg>t', 't'],
  ])('%s is cut to %s', (html, kept) => {
    expect(sanitizeNoticeHtml(html)).toBe(kept)
  })

  it('keeps ordinary markup and sends links outside', () => {
    const html = '<h3>更新</h3><p><strong>新</strong>功能<br><em>说明</em></p><ul><li>一</li></ul><img src="/media/x.png" alt="图">'
    expect(sanitizeNoticeHtml(html)).toBe(html)
    expect(sanitizeNoticeHtml('<a href="https://www.qelai.com/x">官网</a>')).toBe(
      '<a href="https://www.qelai.com/x" target="_blank" rel="noopener noreferrer">官网</a>',
    )
  })
})

describe('profile rules', () => {
  it.each([
    [{ nickname: ' ', avatar: '' }, ['nickname', 'avatar']],
    [{ nickname: '小明', avatar: '' }, ['avatar']],
    [{ nickname: '小明', avatar: '/media/a' }, []],
    [null, []],
  ])('%j misses %j', (profile, missing) => {
    expect(missingProfileFields(profile)).toEqual(missing)
  })

  it('counts a dismissal for 7 days; a zero or unreadable one not at all', () => {
    const now = 1_800_000_000_000
    storeDismissal('k', now)
    expect(dismissedRecently('k', now + 604_799_999)).toBe(true)
    expect(dismissedRecently('k', now + 604_800_000)).toBe(false)
    for (const value of ['0', 'soon', '']) {
      localStorage.setItem('k', value)
      expect(dismissedRecently('k', now)).toBe(false)
    }
  })
})

describe('ProfileSetupPrompt', () => {
  it('opens for a missing field, not on sign-in or the profile panel, and a dismissal is per profile', async () => {
    signIn({ id: 7, nickname: '', avatar: '' })
    await show(ProfileSetupPrompt, '/login')
    expect(dialog('完善个人资料')).toBeUndefined()
    await router.push('/settings?panel=profile')
    await flushPromises()
    expect(dialog('完善个人资料')).toBeUndefined()
    await router.push('/chat')
    await flushPromises()
    const d = dialog('完善个人资料')!
    expect(d.textContent).toContain('待完善：昵称、头像')
    expect(d.querySelector('input[placeholder="请输入昵称"]')).not.toBeNull()

    button(d, '稍后再说').click()
    await flushPromises()
    expect(Number(localStorage.getItem('qel-desktop:profile-setup-dismissed:7'))).toBeGreaterThan(0)
    await router.push('/image')
    await flushPromises()
    expect(dialog('完善个人资料')).toBeUndefined()

    // another member on the same machine
    signIn({ id: 8, nickname: '小红', avatar: '' })
    await flushPromises()
    expect(dialog('完善个人资料')!.textContent).toContain('待完善：头像')
  })

  it('judges the page the first navigation lands on, not the one before it', async () => {
    signIn({ id: 7, nickname: '', avatar: '' })
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const history = createMemoryHistory()
    history.replace('/settings?panel=profile')
    router = createRouter({ history, routes: [{ path: '/settings', name: 'settings', component: blank }] })
    // as the start-up guard holds the first navigation until the session refresh is done
    router.beforeEach(() => held)
    wrapper = mount(ProfileSetupPrompt, { global: { plugins: [router] }, attachTo: document.body })
    await flushPromises()
    release()
    await flushPromises()
    expect(dialog('完善个人资料')).toBeUndefined()
  })

  it('saves what was typed, warns on what is still missing and closes when complete', async () => {
    const platform = fakePlatform({
      'POST /api/client/account/profile': (call) => ({ id: 7, ...call.body }),
    })
    signIn({ id: 7, nickname: '', avatar: '/media/a' })
    await show(ProfileSetupPrompt)
    const d = dialog('完善个人资料')!
    button(d, '保存并继续').click()
    await flushPromises()
    expect(document.body.textContent).toContain('请填写昵称')
    expect(platform.calls).toHaveLength(0)

    const input = d.querySelector<HTMLInputElement>('input')!
    input.value = ' 小明 '
    input.dispatchEvent(new Event('input'))
    button(d, '保存并继续').click()
    await flushPromises()
    expect(platform.calls[0].body).toEqual({ nickname: '小明', avatar: '/media/a' })
    expect(memberSession.value?.profile).toMatchObject({ nickname: '小明' })
    expect(document.body.textContent).toContain('资料已完善')
    expect(dialog('完善个人资料')).toBeUndefined()
  })

  it('checks a picked avatar before uploading it', async () => {
    const platform = fakePlatform({ 'POST /api/client/media/upload': () => ({ url: '/media/new' }) })
    signIn({ id: 7, nickname: '小明', avatar: '' })
    await show(ProfileSetupPrompt)
    const input = document.querySelector<HTMLInputElement>('input[type="file"]')!
    const chooser = vi.spyOn(input, 'click').mockImplementation(() => {})
    // both the square and its "点击上传" open the chooser
    document.querySelector<HTMLElement>('.avatar-button')!.click()
    document.querySelector<HTMLElement>('.avatar-hint')!.click()
    expect(chooser).toHaveBeenCalledTimes(2)
    const pick = async (file: File) => {
      Object.defineProperty(input, 'files', { value: [file], configurable: true })
      input.dispatchEvent(new Event('change'))
      await flushPromises()
    }
    await pick(new File(['x'], 'a.txt', { type: 'text/plain' }))
    expect(document.body.textContent).toContain('请选择图片文件')
    await pick(new File([new Uint8Array(1_048_577)], 'a.png', { type: 'image/png' }))
    expect(document.body.textContent).toContain('头像请小于 1MB')
    expect(platform.calls).toHaveLength(0)
    await pick(new File([new Uint8Array(1_048_576)], 'a.png', { type: 'image/png' }))
    expect(platform.calls).toHaveLength(1)
    expect(document.querySelector<HTMLImageElement>('img[alt="头像预览"]')!.src).toMatch(/\/media\/new$/)
  })
})

describe('WechatMpBindPrompt', () => {
  it('waits for a complete profile and an unbound member', async () => {
    let bindings: unknown[] = [{ provider: 'wechat_mp' }]
    const platform = fakePlatform({ 'GET /api/client/account/oauth-bindings': () => bindings })
    signIn({ id: 1, nickname: '小明', avatar: '' })
    await show(WechatMpBindPrompt)
    expect(platform.count('GET /api/client/account/oauth-bindings')).toBe(0)
    memberSession.value = { ...memberSession.value!, profile: { id: 1, nickname: '小明', avatar: '/media/a' } }
    await flushPromises()
    expect(platform.count('GET /api/client/account/oauth-bindings')).toBe(1)
    expect(dialog('绑定微信服务号')).toBeUndefined()
    bindings = [{ provider: 'email' }]
    await router.push('/image')
    await flushPromises()
    expect(dialog('绑定微信服务号')!.textContent).toContain('微信服务号扫码登录')
  })

  it('polls every 1800 ms and stops on a conflict with the server\'s message', async () => {
    vi.useFakeTimers()
    let answer: Record<string, unknown> = { status: 'pending' }
    const platform = fakePlatform({
      'GET /api/client/account/oauth-bindings': () => [],
      'POST /api/client/account/wechat-mp/bind/create': () => ({ ticket: 't1', qrUrl: 'https://x/qr.png', status: 'pending' }),
      'GET /api/client/account/wechat-mp/bind/status': () => ({ ticket: 't1', qrUrl: 'https://x/qr.png', ...answer }),
    })
    signIn({ id: 1, nickname: '小明', avatar: '/media/a' })
    await show(WechatMpBindPrompt)
    const d = dialog('绑定微信服务号')!
    button(d, '立即绑定').click()
    await flushPromises()
    const polls = () => platform.count('GET /api/client/account/wechat-mp/bind/status')
    expect(polls()).toBe(1)
    expect(d.querySelector('.status')!.textContent).toBe('等待微信扫码确认')
    expect(d.querySelector<HTMLImageElement>('img[alt="微信服务号绑定二维码"]')!.src).toBe('https://x/qr.png')
    expect(button(d, '刷新二维码')).toBeDefined()
    await vi.advanceTimersByTimeAsync(1800)
    expect(polls()).toBe(2)
    answer = { status: 'conflict', result: { status: 'conflict', message: '该微信已被张三绑定' } }
    await vi.advanceTimersByTimeAsync(1800)
    expect(d.querySelector('.status')!.textContent).toBe('该微信已被张三绑定')
    await vi.advanceTimersByTimeAsync(18000)
    expect(polls()).toBe(3)
  })

  it('closes on a confirmed binding and polls no more', async () => {
    vi.useFakeTimers()
    let answer: Record<string, unknown> = { status: 'pending' }
    const platform = fakePlatform({
      'GET /api/client/account/oauth-bindings': () => [],
      'POST /api/client/account/wechat-mp/bind/create': () => ({ ticket: 't1', qrUrl: 'https://x/qr.png' }),
      'GET /api/client/account/wechat-mp/bind/status': () => ({ ticket: 't1', ...answer }),
    })
    signIn({ id: 1, nickname: '小明', avatar: '/media/a' })
    await show(WechatMpBindPrompt)
    button(dialog('绑定微信服务号')!, '立即绑定').click()
    await flushPromises()
    answer = { status: 'confirmed', result: { bound: true } }
    await vi.advanceTimersByTimeAsync(1800)
    expect(document.body.textContent).toContain('微信服务号绑定成功')
    expect(dialog('绑定微信服务号')).toBeUndefined()
    const after = platform.count('GET /api/client/account/wechat-mp/bind/status')
    await vi.advanceTimersByTimeAsync(9000)
    expect(platform.count('GET /api/client/account/wechat-mp/bind/status')).toBe(after)
    expect(Number(localStorage.getItem('qel-desktop:wechat-mp-bind-dismissed'))).toBe(0)
  })
})

describe('SystemNoticePrompt', () => {
  it('shows unread popup notices one after the other and marks each read', async () => {
    const platform = fakePlatform({
      'GET /api/client/notices': () => [
        { id: 'a/1', title: '第一条', time: '今天', contentHtml: '<p>一<script>x()</script></p>', read: false },
        { id: 2, title: '静默', popup: false },
        { id: 3, title: '已读', read: true },
        { id: 4, title: '第二条', content: '<b>二</b>' },
      ],
      'POST /api/client/notices/a%2F1/read': () => null,
      'POST /api/client/notices/4/read': () => new Error('忽略'),
    })
    signIn({ id: 1 })
    await show(SystemNoticePrompt)
    expect(platform.calls[0].query).toEqual({ channel: 'desktop' })
    const card = () => document.querySelector('.notice-card')
    expect(card()!.querySelector('.notice-title')!.textContent).toBe('第一条')
    expect(card()!.querySelector('.notice-body')!.innerHTML).toBe('<p>一</p>')
    button(card()!, '我知道了').click()
    await flushPromises()
    expect(platform.count('POST /api/client/notices/a%2F1/read')).toBe(1)
    expect(card()!.querySelector('.notice-body')!.innerHTML).toBe('<b>二</b>')
    // a click beside the card acts like the button, and a failed mark is ignored
    document.querySelector<HTMLElement>('.notice-layer')!.click()
    await flushPromises()
    expect(card()).toBeNull()
    expect(platform.calls.map((c) => c.path).filter((p) => p.includes('静默') || p.endsWith('/2/read'))).toEqual([])
  })

  it('stays quiet when signed out or on sign-in, and shows once the signed-in member leaves it', async () => {
    const platform = fakePlatform({ 'GET /api/client/notices': () => [{ id: 1, title: '登录后' }] })
    await show(SystemNoticePrompt, '/login')
    await router.push('/chat')
    await flushPromises()
    expect(platform.count('GET /api/client/notices')).toBe(0)
    await router.push('/login')
    signIn({ id: 1 })
    await flushPromises()
    expect(platform.count('GET /api/client/notices')).toBe(0)
    await router.push('/chat')
    await flushPromises()
    expect(document.querySelector('.notice-title')?.textContent).toBe('登录后')
    await router.push('/image')
    await flushPromises()
    expect(platform.count('GET /api/client/notices')).toBe(1)
  })
})
