import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { memberSession } from '@/core/session'
import { fakeBridge, removeBridge } from '@/test_support/fakeBridge'
import { deferred, fakePlatform, type Answer, type Call } from '@/test_support/fakePlatform'
import { useMaterials, type Materials } from './useMaterials'

const KEY = 'mat-abc123def456'
const SQUARE = 'GET /api/client/materials/square'
const material = (key: string, extra: Record<string, unknown> = {}) => ({ materialKey: key, title: `作品 ${key}`, sourceType: 'image', price: 2, ...extra })

type Routes = Record<string, (call: Call) => Answer>

function baseRoutes(extra: Routes = {}): Routes {
  return {
    'GET /api/client/materials/config': () => ({ topicTags: ['海', '山'] }),
    'GET /api/client/materials/mine': () => [],
    [SQUARE]: () => ({ items: [material(KEY)], total: 1 }),
    'GET /api/client/tasks': () => ({ items: [] }),
    'GET /api/client/works': () => [],
    'GET /api/client/account/profile': () => ({ id: 1, inviteCode: '123456' }),
    'GET /api/client/account/quota': () => ({ cashBalance: 1 }),
    ...extra,
  }
}

let router: Router
const mounted: { unmount(): void }[] = []

async function start(routes: Routes, path = '/materials'): Promise<{ m: Materials; platform: ReturnType<typeof fakePlatform> }> {
  const platform = fakePlatform(routes)
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/materials', name: 'materials', component: defineComponent({ render: () => null }) },
      { path: '/login', name: 'login', component: defineComponent({ render: () => null }) },
    ],
  })
  await router.push(path)
  let m!: Materials
  const wrapper = mount(defineComponent({ setup: () => ((m = useMaterials()), () => null) }), { global: { plugins: [router] } })
  mounted.push(wrapper)
  await m.start()
  await flushPromises()
  return { m, platform }
}

function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}

const signIn = () => (memberSession.value = { token: 'tok', profile: { id: 1, inviteCode: '123456' }, quota: null })

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  document.body.innerHTML = ''
  signIn()
})
afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount()
  memberSession.value = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('entry', () => {
  it('loads config, then the published list with the square, then the works, marked and with income', async () => {
    const { m, platform } = await start(
      baseRoutes({
        'GET /api/client/materials/mine': () => [
          { materialKey: KEY, status: 'published', sourceType: 'oral', sourceRef: 'w1', incomeTotal: 1.5 },
          { materialKey: 'mat-zzzzzzzzzzzz', status: 'offline', sourceType: 'oral', sourceRef: 'w2', incomeTotal: 2 },
        ],
        'GET /api/client/works': () => [
          { id: 'w1', type: '口播', title: '早安', desc: '问候', previewUrl: 'https://cdn/w1.mp4', time: '2026-01-02 10:00:00' },
          { id: 'w2', type: '口播', title: '晚安', desc: '', previewUrl: 'https://cdn/w2.mp4', time: '2026-01-01 10:00:00' },
        ],
      }),
    )
    const order = platform.calls.map((c) => `${c.method} ${c.path}`)
    expect(order[0]).toBe('GET /api/client/materials/config')
    expect(order.indexOf('GET /api/client/works')).toBeGreaterThan(order.indexOf(SQUARE))
    expect(m.config.value.topicTags).toEqual(['海', '山'])
    expect(m.config.value.defaultPrices.oral).toBe(1.5)
    expect(m.works.value.map((w) => [w.id, w.publishedMaterialKey])).toEqual([
      ['w1', KEY],
      ['w2', undefined],
    ])
    expect(m.income.value).toBe('3.50')
    expect(m.squareItems.value.map((i) => i.materialKey)).toEqual([KEY])
  })

  it('a failed configuration keeps the defaults; a failed first page empties the square with its message', async () => {
    const { m } = await start(
      baseRoutes({
        'GET /api/client/materials/config': () => new Error('配置不可用'),
        [SQUARE]: () => new Error('广场维护中'),
      }),
    )
    expect(m.config.value.topicTags).toContain('风景')
    expect(m.squareItems.value).toEqual([])
    expect(toasts()).toEqual(['广场维护中'])
  })

  it('signed out: nothing of the member is asked for and the square stays empty', async () => {
    memberSession.value = null
    const { m, platform } = await start(baseRoutes())
    expect(platform.calls.map((c) => c.path)).toEqual(['/api/client/materials/config'])
    expect(m.squareTotal.value).toBe(0)
  })
})

describe('route query', () => {
  it('open shows the detail on the square tab without counting an open; keyword searches', async () => {
    const { m, platform } = await start(
      baseRoutes({ [`GET /api/client/materials/${KEY}`]: () => material(KEY, { downloadCount: 3 }) }),
      `/materials?open=${KEY}&keyword=654321`,
    )
    expect(m.tab.value).toBe('square')
    expect(m.detailOpen.value).toBe(true)
    expect(m.detail.value?.downloadCount).toBe(3)
    expect(m.views.value).toEqual({})
    expect(m.filters.keyword).toBe('654321')
    expect(platform.calls.filter((c) => c.path === '/api/client/materials/square').at(-1)?.query.keyword).toBe('654321')
  })

  it('a material that is gone shows the message, else the fallback', async () => {
    await start(baseRoutes({ [`GET /api/client/materials/${KEY}`]: () => new Error('素材不存在或已下架') }), `/materials?open=${KEY}`)
    expect(toasts()).toEqual(['素材不存在或已下架'])
  })

  it('the favourite tag sends a signed-out member to sign in first', async () => {
    memberSession.value = null
    await start(baseRoutes(), '/materials?tag=favorite')
    expect(router.currentRoute.value.fullPath).toBe('/login?redirect=/materials?tag=favorite')
  })
})

describe('square pages', () => {
  it('asks for one further page at a time, appends new items and ends on an empty page', async () => {
    const page2 = deferred<unknown>()
    const { m, platform } = await start(
      baseRoutes({
        [SQUARE]: (call) => (call.query.page === '1' ? { items: [material('mat-aaaaaaaaaaa1')], total: 5 } : call.query.page === '2' ? page2.promise : { items: [], total: 5 }),
      }),
    )
    const first = m.loadMore()
    expect(await m.loadMore()).toBe(false)
    page2.resolve({ items: [material('mat-aaaaaaaaaaa1'), material('mat-aaaaaaaaaaa2')], total: 6 })
    expect(await first).toBe(true)
    expect(m.squareItems.value.map((i) => i.materialKey)).toEqual(['mat-aaaaaaaaaaa1', 'mat-aaaaaaaaaaa2'])
    expect(m.squareTotal.value).toBe(6)
    expect(await m.loadMore()).toBe(false)
    // the empty third page ends the list: no fourth request
    expect(m.allLoaded.value).toBe(true)
    expect(await m.loadMore()).toBe(false)
    expect(platform.calls.filter((c) => c.path === '/api/client/materials/square').map((c) => c.query.page)).toEqual(['1', '2', '3'])
  })

  it('a failed further page adds nothing and says nothing', async () => {
    const { m } = await start(
      baseRoutes({ [SQUARE]: (call) => (call.query.page === '1' ? { items: [material(KEY)], total: 9 } : new Error('超时')) }),
    )
    expect(await m.loadMore()).toBe(false)
    expect(m.squareItems.value).toHaveLength(1)
    expect(toasts()).toEqual([])
  })

  it('"我的收藏" shows the favourites of what is loaded; filters reach the request', async () => {
    const { m, platform } = await start(
      baseRoutes({ [SQUARE]: () => ({ items: [material('mat-aaaaaaaaaaa1'), material('mat-aaaaaaaaaaa2')], total: 2 }) }),
    )
    m.toggleFavoriteKey('square:mat-aaaaaaaaaaa2')
    m.showTab('square')
    m.selectTopic('favorite')
    m.selectSort('hot')
    m.selectType('video')
    await flushPromises()
    expect(m.shownSquare.value.map((i) => i.materialKey)).toEqual(['mat-aaaaaaaaaaa2'])
    expect(platform.calls.filter((c) => c.path === '/api/client/materials/square').at(-1)?.query).toEqual({ page: '1', size: '20', sort: 'hot', type: 'video' })
  })
})

describe('download', () => {
  it('charges, opens each file 320 ms after the one before, and refreshes the member and the lists', async () => {
    const opened: [string, string | undefined, number][] = []
    const t0 = Date.now()
    vi.spyOn(window, 'open').mockImplementation((url, _target, features) => (opened.push([String(url), features, Date.now() - t0]), null))
    const urls = ['https://cdn/1.png', 'https://cdn/2.png', 'https://cdn/3.png']
    const { m, platform } = await start(
      baseRoutes({
        [`POST /api/client/materials/${KEY}/download`]: () => ({ charged: true, amount: 2, alreadyOwned: false, downloadUrls: urls }),
        [`GET /api/client/materials/${KEY}`]: () => material(KEY, { purchased: true, imageCount: 3 }),
      }),
    )
    await m.openSquare(m.squareItems.value[0])
    await flushPromises()
    const before = platform.calls.length
    await m.download(m.detail.value!)
    await vi.advanceTimersByTimeAsync(700)
    expect(toasts()).toEqual(['已扣费 ¥2.00，开始下载', '已开始下载 3 个文件'])
    expect(opened.map(([url, features]) => [url, features])).toEqual(urls.map((u) => [u, 'noopener,noreferrer']))
    expect(opened.map(([, , at]) => at)).toEqual([0, 320, 640])
    const after = platform.calls.slice(before).map((c) => c.path)
    expect(after).toEqual(expect.arrayContaining(['/api/client/materials/mine', '/api/client/materials/square', '/api/client/account/quota']))
    expect(m.detail.value?.purchased).toBe(true)
    expect(m.views.value[`square:${KEY}`]).toBe(1)
  })

  it('the owner downloads without a request; a second purchase says it is free; failures show their message', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const answers: Answer[] = [{ charged: false, alreadyOwned: true, downloadUrls: [] }, new Error('余额不足，请充值后再试')]
    const { m, platform } = await start(baseRoutes({ [`POST /api/client/materials/${KEY}/download`]: () => answers.shift() }))
    await m.download(material(KEY, { owned: true, downloadUrls: ['https://cdn/own.png'] }))
    expect(platform.calls.some((c) => c.method === 'POST')).toBe(false)
    await m.download(material(KEY, { previewUrl: 'https://cdn/p.png' }))
    await m.download(material(KEY))
    await vi.advanceTimersByTimeAsync(0)
    expect(toasts()).toEqual(['您已购买，免费重复下载', '余额不足，请充值后再试'])
    expect(open.mock.calls.map((c) => c[0])).toEqual(['https://cdn/own.png', 'https://cdn/p.png'])
  })
})

describe('download in the desktop shell', () => {
  afterEach(removeBridge)

  it('saves each file into the Downloads folder through the host and says where', async () => {
    const bridge = fakeBridge({
      download_image_to_downloads: (args) => (String(args.url).endsWith('bad.png') ? Promise.reject('下载失败：HTTP 404') : `/home/m/Downloads/${String(args.url).split('/').pop()}`),
    })
    const open = vi.spyOn(window, 'open')
    const { m } = await start(baseRoutes())
    await m.download(material(KEY, { owned: true, downloadUrls: ['https://cdn/1.png', 'https://cdn/bad.png'] }))
    await vi.advanceTimersByTimeAsync(400)
    expect(bridge.calls.map((c) => c.args.url)).toEqual(['https://cdn/1.png', 'https://cdn/bad.png'])
    expect(toasts()).toEqual(['已开始下载 2 个文件', '已保存至 /home/m/Downloads/1.png', '下载失败：HTTP 404'])
    expect(open).not.toHaveBeenCalled()
  })
})

describe('publishing and unpublishing', () => {
  const work = {
    id: 't1', sourceType: 'image', title: '海边', prompt: '海边日落', description: '文生图 · 1:1', mediaType: 'image',
    previewUrl: 'https://cdn/1.png', downloadUrl: 'https://cdn/1.png', images: ['https://cdn/1.png', 'https://cdn/2.png'], imageCount: 2, createdAt: '',
  } as const

  it('sends the work with the form, then re-reads the published list and the square', async () => {
    const { m, platform } = await start(baseRoutes({ 'POST /api/client/materials/item/publish': () => ({}) }))
    m.startPublish({ ...work, images: [...work.images] })
    await m.publish({ title: '  ', description: '', price: 1, tags: [] })
    await m.publish({ title: ' 日落 ', description: ' 金色 ', price: 2.5, tags: ['海'] })
    const sent = platform.calls.find((c) => c.method === 'POST')!
    expect(sent.body).toEqual({
      sourceType: 'image', sourceRef: 't1', title: '日落', description: '金色', previewUrl: 'https://cdn/1.png', downloadUrl: 'https://cdn/1.png',
      images: ['https://cdn/1.png', 'https://cdn/2.png'], mediaType: 'image', price: 2.5, tags: ['海'],
    })
    expect(toasts()).toEqual(['请填写标题', '正在为 2 张图片生成水印并上传…', '已发布 2 张图片到素材广场'])
    expect(m.publishOpen.value).toBe(false)
    const after = platform.calls.slice(platform.calls.indexOf(sent) + 1).map((c) => c.path)
    expect(after).toEqual(['/api/client/materials/mine', '/api/client/materials/square'])
  })

  it('a video on the member\'s machine is uploaded first and published as the platform\'s copy', async () => {
    const LOCAL = 'http://127.0.0.1:8020/api/live-agent/files/video/oral%201.mp4'
    const bytes = new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112])
    const { m, platform } = await start(baseRoutes({
      'GET /api/live-agent/files/video/oral%201.mp4': () => new Response(bytes, { headers: { 'Content-Type': 'video/mp4' } }),
      'POST /api/client/media/upload': () => ({ url: '/media/abc123' }),
      'POST /api/client/materials/item/publish': () => ({}),
    }))
    const oral = { id: '1700000000001', sourceType: 'oral', title: '早安', prompt: '早安', description: '口播成片', mediaType: 'video',
      previewUrl: LOCAL, downloadUrl: LOCAL, createdAt: '' } as const
    m.startPublish(oral)
    await m.publish({ title: '早安', description: '', price: 1.5, tags: [] })
    const [fetched, uploaded, sent] = platform.calls.filter((c) => c.method === 'POST' || c.origin === 'http://127.0.0.1:8020')
    expect(fetched.path).toBe('/api/live-agent/files/video/oral%201.mp4')
    const file = uploaded.form!.get('file') as File
    expect([uploaded.path, uploaded.form!.get('category'), file.name, file.type]).toEqual(['/api/client/media/upload', 'material', 'video.mp4', 'video/mp4'])
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(bytes)
    expect(sent.body).toMatchObject({ sourceType: 'oral', sourceRef: '1700000000001', previewUrl: 'https://platform.qelai.com/media/abc123',
      downloadUrl: 'https://platform.qelai.com/media/abc123', images: [], mediaType: 'video' })
    expect(toasts()).toEqual(['正在上传本地视频…', '已发布到素材广场'])
  })

  it('a local video that cannot be read is not published', async () => {
    const { m, platform } = await start(baseRoutes({
      'GET /api/live-agent/files/video/gone.mp4': () => new Response('', { status: 404 }),
    }))
    m.startPublish({ id: 'r1', sourceType: 'oral', title: '早安', prompt: '', description: '', mediaType: 'video',
      previewUrl: 'http://127.0.0.1:8020/api/live-agent/files/video/gone.mp4', downloadUrl: 'http://127.0.0.1:8020/api/live-agent/files/video/gone.mp4', createdAt: '' })
    await m.publish({ title: '早安', description: '', price: 1, tags: [] })
    expect(platform.calls.filter((c) => c.method === 'POST')).toEqual([])
    expect(toasts()).toEqual(['正在上传本地视频…', '本地视频读取失败，请确认本地服务正在运行'])
    expect(m.publishOpen.value).toBe(true)
  })

  it('unpublishing asks first, in the box\'s own words', async () => {
    const { m, platform } = await start(baseRoutes({ [`DELETE /api/client/materials/${KEY}`]: () => ({}) }))
    const done = m.unpublish({ ...work, images: [...work.images], publishedMaterialKey: KEY })
    await vi.advanceTimersByTimeAsync(0)
    const box = document.querySelector('.el-message-box')!
    expect(box.textContent).toContain('下架后该作品将从素材广场移除，已购买用户仍可下载。确认下架？')
    expect(box.textContent).toContain('下架发布')
    const buttons = [...box.querySelectorAll<HTMLButtonElement>('.el-message-box__btns button')]
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(['取消', '确认下架'])
    buttons[1].click()
    await vi.advanceTimersByTimeAsync(500)
    await done
    expect(platform.calls.some((c) => c.method === 'DELETE' && c.path === `/api/client/materials/${KEY}`)).toBe(true)
    expect(toasts()).toContain('已从素材广场下架')
  })

  it('a signed-out member is told to sign in before publishing', async () => {
    memberSession.value = null
    const { m } = await start(baseRoutes())
    m.startPublish({ ...work, images: [...work.images] })
    expect(m.publishOpen.value).toBe(false)
    expect(toasts()).toEqual(['请先登录后发布素材'])
  })
})

describe('share texts', () => {
  it('a creator text for the invite code, a material text for a published work, refusals otherwise', async () => {
    const { m } = await start(baseRoutes())
    m.shareAll()
    expect(m.share.text).toMatch(/查看全部作品\n#Q123456Q#$/)
    m.shareWork({ id: 'x', sourceType: 'image', title: '海边', prompt: '', description: '', previewUrl: '', downloadUrl: '', mediaType: 'image', createdAt: '' })
    m.shareMaterial(material('MAT-BAD'))
    expect(toasts()).toEqual(['该作品尚未发布', '素材标识无效'])
    m.shareMaterial(material(KEY, { title: 'AI 生图 · 落日' }))
    expect(m.share.hint).toBe('分享作品「落日」给好友。')
    expect(m.share.text).toMatch(new RegExp(`#QW${KEY}Q#$`))
  })
})
