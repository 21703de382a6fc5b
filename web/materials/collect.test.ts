import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/env'
import { setStorageMember } from '@/core/storage'
import { fakePlatform } from '@/test_support/fakePlatform'
import { collectWorks } from './collect'

// the lists of member 1
const store = (key: string, value: unknown) => localStorage.setItem(`${key}:1`, JSON.stringify(value))

beforeEach(() => {
  localStorage.clear()
  setStorageMember('1')
  store('qel.desktop.image.history.v1', [
    { id: 'local-img', taskId: 'task-img', status: 'success', prompt: '本地图片', createdAt: '2026-01-01 09:00:00', images: [{ url: 'https://cdn/a.png' }] },
    { id: 'processing', taskId: 'task-busy', status: 'processing', prompt: '进行中', createdAt: '2026-01-01 09:30:00', images: [] },
  ])
  store('qel.desktop.video.history.v1', [{ id: 'v1', prompt: '本地视频', videoUrl: 'https://cdn/v.mp4', createdAt: '2026-01-01 08:00:00' }, 'junk'])
  store('qel.desktop.short-drama.history.v1', [
    { id: 'dr1', taskId: 'dr1', status: 'success', prompt: '本地短剧', videoUrl: 'https://cdn/dr1.mp4', createdAt: '2026-01-01 07:00:00' },
    { id: 'dr2', taskId: 'dr2', status: 'processing', prompt: '生成中', videoUrl: '', createdAt: '2026-01-01 07:30:00' },
  ])
  store('qel.desktop.live.agent.history.v1', [
    { id: 'o1', status: 'success', rewrittenText: '改写后的口播稿', videoUrl: 'https://agent/o1.mp4', time: '2026-01-03 10:00:00' },
    { id: 'o2', status: 'failed', videoUrl: 'https://agent/o2.mp4', time: '2026-01-03 11:00:00' },
  ])
})
afterEach(() => {
  memberSession.value = null
  vi.unstubAllGlobals()
})

describe('collectWorks', () => {
  it('signed out: the local image, video, short-drama and talking-head histories, newest first', async () => {
    const works = await collectWorks(false)
    expect(works.map((w) => [w.sourceType, w.id, w.title])).toEqual([
      ['oral', 'o1', '改写后的口播稿'],
      ['image', 'task-img', '本地图片'],
      ['video', 'v1', '本地视频'],
      ['short_drama', 'dr1', '本地短剧'],
    ])
    expect(works[0]).toMatchObject({ description: '口播成片', mediaType: 'video', previewUrl: 'https://agent/o1.mp4' })
  })

  it('signed in: server tasks win over local records of the same task; works-list entries join; a failed list counts as empty', async () => {
    memberSession.value = { token: 't', profile: { id: 1 }, quota: null }
    const platform = fakePlatform({
      'GET /api/client/tasks': (call) =>
        call.query.type === 'image_generate'
          ? {
              items: [
                { taskId: 'task-img', status: 'success', request: { prompt: '服务端图片', n: 2 }, result: { images: [{ url: 'https://cdn/s1.png' }, { url: 'https://cdn/s2.png' }] }, createdAt: '2026-01-02T00:00:00' },
              ],
            }
          : {
              items: [
                { taskId: 'task-v', status: 'success', request: { prompt: '服务端视频' }, result: { videoUrl: 'https://cdn/s.mp4' }, createdAt: '2026-01-02T01:00:00' },
                { taskId: 'task-v2', status: 'failed', request: { prompt: '失败' }, result: null, createdAt: '2026-01-02T02:00:00' },
              ],
            },
      'GET /api/client/works': () => [
        { id: 'd1', type: 'short_drama', title: '第一集', desc: '剧情', previewUrl: 'https://cdn/d1.mp4', time: '2026-01-04 00:00:00' },
        { id: 'd2', type: '短剧视频', title: '视频条目', desc: '', previewUrl: 'https://cdn/d2.mp4', time: '2026-01-04 00:00:00' },
      ],
    })
    const works = await collectWorks(true)
    expect(works.map((w) => [w.sourceType, w.id])).toEqual([
      ['short_drama', 'd1'],
      ['oral', 'o1'],
      ['video', 'task-v'],
      ['image', 'task-img'],
      ['video', 'v1'],
      ['short_drama', 'dr1'],
    ])
    expect(works.find((w) => w.id === 'task-img')).toMatchObject({ title: '服务端图片', imageCount: 2 })
    expect(platform.calls.filter((c) => c.path === '/api/client/tasks').map((c) => c.query.size)).toEqual(['80', '80'])

    fakePlatform({ 'GET /api/client/works': () => [] })
    expect((await collectWorks(true)).map((w) => w.id)).toEqual(['o1', 'task-img', 'v1', 'dr1'])
  })
})
