import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { fakePlatform, type Answer, type Call } from '@/test_support/fakePlatform'
import { toasts } from '@/test_support/toasts'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { usePublishing } from './usePublishing'

const KEY = 'mat-abc123def456'

function start(routes: Record<string, (call: Call) => Answer>) {
  const platform = fakePlatform(routes)
  const changed = vi.fn(async () => {})
  const { result } = withSetup(() => usePublishing(changed))
  return { p: result, platform, changed }
}

beforeEach(() => {
  vi.useFakeTimers()
  document.body.innerHTML = ''
  memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null }
})
afterEach(() => {
  unmountAll()
  memberSession.value = null
  vi.useRealTimers()
})

describe('configuration', () => {
  it('reads the topics and prices; a failed read keeps the defaults', async () => {
    const answers: Answer[] = [{ topicTags: ['海', '山'] }, new Error('配置不可用')]
    const { p } = start({ 'GET /api/client/materials/config': () => answers.shift() })
    await p.loadConfig()
    expect(p.config.value.topicTags).toEqual(['海', '山'])
    expect(p.config.value.defaultPrices.oral).toBe(1.5)
    await p.loadConfig()
    expect(p.config.value.topicTags).toContain('风景')
  })
})

describe('publishing and unpublishing', () => {
  const work = {
    id: 't1', sourceType: 'image', title: '海边', prompt: '海边日落', description: '文生图 · 1:1', mediaType: 'image',
    previewUrl: 'https://cdn/1.png', downloadUrl: 'https://cdn/1.png', images: ['https://cdn/1.png', 'https://cdn/2.png'], imageCount: 2, createdAt: '',
  } as const

  it('sends the work with the form, then re-reads what it changed', async () => {
    const { p, platform, changed } = start({ 'POST /api/client/materials/item/publish': () => ({}) })
    p.start({ ...work, images: [...work.images] })
    await p.publish({ title: '  ', description: '', price: 1, tags: [] })
    expect(changed).not.toHaveBeenCalled()
    await p.publish({ title: ' 日落 ', description: ' 金色 ', price: 2.5, tags: ['海'] })
    const sent = platform.calls.find((c) => c.method === 'POST')!
    expect(sent.body).toEqual({
      sourceType: 'image', sourceRef: 't1', title: '日落', description: '金色', previewUrl: 'https://cdn/1.png', downloadUrl: 'https://cdn/1.png',
      images: ['https://cdn/1.png', 'https://cdn/2.png'], mediaType: 'image', price: 2.5, tags: ['海'],
    })
    expect(toasts()).toEqual(['请填写标题', '正在为 2 张图片生成水印并上传…', '已发布 2 张图片到素材广场'])
    expect(p.open.value).toBe(false)
    expect(changed).toHaveBeenCalledOnce()
  })

  it('a video on the member\'s machine is uploaded first and published as the platform\'s copy', async () => {
    const LOCAL = 'http://127.0.0.1:8020/api/live-agent/files/video/oral%201.mp4'
    const bytes = new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112])
    const { p, platform } = start({
      'GET /api/live-agent/files/video/oral%201.mp4': () => new Response(bytes, { headers: { 'Content-Type': 'video/mp4' } }),
      'POST /api/client/media/upload': () => ({ url: '/media/abc123' }),
      'POST /api/client/materials/item/publish': () => ({}),
    })
    const oral = { id: '1700000000001', sourceType: 'oral', title: '早安', prompt: '早安', description: '口播成片', mediaType: 'video',
      previewUrl: LOCAL, downloadUrl: LOCAL, createdAt: '' } as const
    p.start(oral)
    await p.publish({ title: '早安', description: '', price: 1.5, tags: [] })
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
    const { p, platform, changed } = start({
      'GET /api/live-agent/files/video/gone.mp4': () => new Response('', { status: 404 }),
    })
    p.start({ id: 'r1', sourceType: 'oral', title: '早安', prompt: '', description: '', mediaType: 'video',
      previewUrl: 'http://127.0.0.1:8020/api/live-agent/files/video/gone.mp4', downloadUrl: 'http://127.0.0.1:8020/api/live-agent/files/video/gone.mp4', createdAt: '' })
    await p.publish({ title: '早安', description: '', price: 1, tags: [] })
    expect(platform.calls.filter((c) => c.method === 'POST')).toEqual([])
    expect(toasts()).toEqual(['正在上传本地视频…', '本地视频读取失败，请确认本地服务正在运行'])
    expect(p.open.value).toBe(true)
    expect(changed).not.toHaveBeenCalled()
  })

  it('unpublishing asks first, in the box\'s own words', async () => {
    const { p, platform, changed } = start({ [`DELETE /api/client/materials/${KEY}`]: () => ({}) })
    const done = p.unpublish({ ...work, images: [...work.images], publishedMaterialKey: KEY })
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
    expect(changed).toHaveBeenCalledOnce()
  })

  it('a signed-out member is told to sign in before publishing', async () => {
    memberSession.value = null
    const { p } = start({})
    p.start({ ...work, images: [...work.images] })
    expect(p.open.value).toBe(false)
    expect(toasts()).toEqual(['请先登录后发布素材'])
  })
})
