import { afterEach, describe, expect, it, vi } from 'vitest'
import type { ImageHistoryRecord } from '@/creation'
import { clockTime } from '@/core/player/playhead'
import { descriptionText, detailAction, detailTitle, downloadAddresses, downloadFileName, mediaOf, openStaggered, priceLabel } from './detail'
import { defaultPrice, readConfig, toggleTag } from './publish'
import { imageWorks, listEntryWork, markPublished, mergeWorks, normalizeUrlKey, videoWorks, workTitle, type WorkItem } from './works'

describe('workTitle', () => {
  it.each([
    ['  ', 'image', '图片作品'],
    ['第一行\n第二行', 'video', '第一行'],
    ['标题【附注】', 'oral', '标题'],
    ['【只有括号】', 'oral', '【只有括号】'],
    ['a   b\tc', 'image', 'a b c'],
    ['字'.repeat(36), 'image', '字'.repeat(36)],
    ['字'.repeat(37), 'image', '字'.repeat(36) + '…'],
    ['x', 'other', 'x'],
    ['', 'other', 'other作品'],
  ])('%j (%s) → %j', (text, type, title) => {
    expect(workTitle(text, type)).toBe(title)
  })
})

describe('works-list entries', () => {
  const base = { id: 'w1', previewUrl: 'https://cdn/a.mp4', time: '2026-01-02 10:00:00' }
  it.each([
    ['口播 entry', { type: '口播', title: '早安问候', desc: '口播成片' }, { sourceType: 'oral', title: '早安问候', prompt: '口播成片', description: '口播成片' }],
    ['drama with tagged title', { type: 'drama', title: 'AI 视频 · 第一集', desc: '剧情' }, { sourceType: 'short_drama', title: '短剧作品', prompt: '', description: '剧情' }],
    ['placeholder desc', { type: 'oral', title: '标题', desc: '口播任务记录' }, { title: '口播作品', prompt: '标题', description: '口播' }],
    ['rewrite tag, lower case', { type: 'oral', title: 'ai生图|x', desc: '' }, { title: '口播作品', prompt: '' }],
    ['title of 48 characters', { type: 'oral', title: '字'.repeat(48), desc: '' }, { title: '字'.repeat(48) }],
    ['title of 49 characters', { type: 'oral', title: '字'.repeat(49), desc: '' }, { title: '口播作品' }],
  ])('%s', (_name, entry, expected) => {
    expect(listEntryWork({ ...base, ...entry })).toMatchObject({ ...expected, createdAt: '2026-01-02T10:00:00' })
  })

  it.each([
    ['image entries come from the task lists', { type: '图片' }],
    ['video entries too', { type: 'video' }],
    ['"口播视频", read as video', { type: '口播视频' }],
    ['unknown type', { type: '文章' }],
    ['no http preview', { type: '口播', previewUrl: 'blob:x' }],
  ])('skips %s', (_name, entry) => {
    expect(listEntryWork({ ...base, title: 't', desc: 'd', ...entry })).toBeNull()
  })
})

function imageRecord(over: Partial<ImageHistoryRecord>): ImageHistoryRecord {
  return {
    id: 'r1', status: 'success', progress: 100, progressMessage: '', error: '', prompt: '海边日落', createdAt: '2026-01-01T00:00:00',
    mode: 'text2image', size: '1024x1024', count: 1, images: [{ url: 'https://cdn/1.png' }], ...over,
  }
}

describe('image works and merging', () => {
  it('keeps successful records with http images; several images are listed', () => {
    const works = imageWorks([
      imageRecord({ taskId: 't1', mode: 'image2image', images: [{ url: 'HTTPS://cdn/1.png' }, { url: 'data:x' }, { url: 'https://cdn/2.png' }] }),
      imageRecord({ id: 'r2', status: 'failed' }),
      imageRecord({ id: 'r3', images: [{ url: 'blob:x' }] }),
      imageRecord({ id: 'r4' }),
    ])
    expect(works.map((w) => w.id)).toEqual(['t1', 'r4'])
    expect(works[0]).toMatchObject({ description: '图生图 · 1024x1024', previewUrl: 'HTTPS://cdn/1.png', imageCount: 2 })
    expect(works[1].images).toBeUndefined()
  })

  it('video works need an http address', () => {
    const works = videoWorks([
      { id: 'v1', prompt: '跑步的猫', videoUrl: ' https://cdn/v.mp4 ', createdAt: '2026-01-01 08:00:00' },
      { id: 'v2', prompt: '', videoUrl: 'file:///v.mp4', createdAt: '' },
    ])
    expect(works).toEqual([expect.objectContaining({ id: 'v1', title: '跑步的猫', description: '视频生成', previewUrl: 'https://cdn/v.mp4', createdAt: '2026-01-01T08:00:00' })])
  })

  it('one entry per source and id, the later time winning, newest first; bad dates count as 0', () => {
    const w = (id: string, createdAt: string, title = id) => ({ id, sourceType: 'image', createdAt, title }) as WorkItem
    const merged = mergeWorks([w('a', '2026-01-01T00:00:00', 'old'), w('b', 'garbage'), w('a', '2026-02-01T00:00:00', 'new'), w('c', '2026-01-15T00:00:00')])
    expect(merged.map((x) => x.title)).toEqual(['new', 'c', 'b'])
  })
})

describe('published matching', () => {
  it.each([
    ['https://CDN.example/a/B.png?x=1#f', 'https://cdn.example/a/b.png'],
    ['not a url?x#y', 'not a url'],
  ])('normalizeUrlKey(%j)', (address, key) => {
    expect(normalizeUrlKey(address)).toBe(key)
  })

  it('matches by source id, else by address without query; unpublished entries do not count', () => {
    const works = [
      { id: 't1', sourceType: 'image', previewUrl: 'https://cdn/x.png', downloadUrl: 'https://cdn/x.png' },
      { id: 't2', sourceType: 'image', previewUrl: 'https://cdn/y.png?sig=2', downloadUrl: '' },
      { id: 't3', sourceType: 'video', previewUrl: 'https://cdn/y.png', downloadUrl: '' },
      { id: 't4', sourceType: 'image', previewUrl: 'https://cdn/z.png', downloadUrl: '' },
    ] as WorkItem[]
    const marked = markPublished(works, [
      { materialKey: 'mat-aaaaaaaaaaaa', status: '', sourceType: 'image', sourceRef: 't1' },
      { materialKey: 'mat-bbbbbbbbbbbb', status: 'published', sourceType: 'image', sourceRef: 'gone', images: ['https://CDN/y.png?sig=1'] },
      { materialKey: 'mat-cccccccccccc', status: 'offline', sourceType: 'image', sourceRef: 't4' },
    ])
    expect(marked.map((w) => w.publishedMaterialKey)).toEqual(['mat-aaaaaaaaaaaa', 'mat-bbbbbbbbbbbb', undefined, undefined])
  })
})

describe('detail actions', () => {
  it.each([
    [{ imageCount: 4, price: 2 }, '下载全部 4 张（¥2.00）', true],
    [{ price: 0.5 }, '下载（¥0.50）', true],
    [{ price: 'abc' }, '下载（¥0.00）', true],
    [{ purchased: true, images: ['a', 'b'] }, '再次下载全部（2 张）', true],
    [{ purchased: true, imageCount: 3, images: ['a', 'b'] }, '再次下载全部（3 张）', true],
    [{ purchased: true }, '再次下载', true],
    [{ owned: true, purchased: true, imageCount: 3 }, '下载全部（3 张）', false],
    [{ owned: true }, '下载我的素材', false],
  ])('%j → %s', (detail, label, request) => {
    expect(detailAction(detail)).toEqual({ label, request })
  })

  it.each([
    [0, '免费'],
    [1.5, '1.50'],
  ])('price %s reads %s', (price, text) => {
    expect(priceLabel(price)).toBe(text)
  })

  it('download addresses: answer, then detail list, then single addresses', () => {
    const detail = { downloadUrls: ['https://d/1'], downloadUrl: 'https://d/2', previewUrl: 'https://p' }
    expect(downloadAddresses({ downloadUrls: ['https://a/1', 'ftp://x'] }, detail)).toEqual(['https://a/1'])
    expect(downloadAddresses({}, detail)).toEqual(['https://d/1'])
    expect(downloadAddresses(null, { previewUrl: 'https://p' })).toEqual(['https://p'])
    expect(downloadAddresses(null, { downloadUrl: 'https://d/2', previewUrl: 'https://p' })).toEqual(['https://d/2'])
    expect(downloadAddresses(null, { previewUrl: 'data:x' })).toEqual([])
    expect(downloadAddresses({ downloadUrls: ['http://127.0.0.1:9900/admin'] }, { downloadUrl: 'http://10.0.0.1/f.mp4', previewUrl: 'https://p' })).toEqual(['https://p'])
  })
})

describe('downloaded file names', () => {
  it.each([
    [{ title: '海边: 日落?', sourceType: 'image' }, 0, 1, 'https://cdn/media/4f3a9c', '海边_ 日落_'],
    [{ title: '海边', sourceType: 'image' }, 1, 3, 'https://cdn/media/4f3a9c.PNG?x=1', '海边-2.png'],
    [{ title: 'AI 生图 · 猫 v1.2', sourceType: 'image' }, 0, 1, 'https://cdn/m/a.jpg', '猫 v1_2.jpg'],
    [{ title: '  ', sourceType: 'image' }, 0, 1, 'https://cdn/m/a', '图片作品'],
    [{ title: '第一集', sourceType: 'short_drama' }, 0, 1, 'https://cdn/media/9b1e', '第一集.mp4'],
    [{ title: '口播', sourceType: 'oral', mediaType: 'video' }, 0, 2, 'https://cdn/v/a.webm', '口播-1.webm'],
    [{ title: '片', mediaType: 'video' }, 0, 1, 'https://cdn/v/a.png', '片.mp4'],
  ])('%j, file %i of %i from %s: %s', (material, index, count, address, name) => {
    expect(downloadFileName(material, index, count, address)).toBe(name)
  })
})

describe('staggered opening', () => {
  afterEach(() => vi.useRealTimers())

  it('opens the i-th file after i × 320 ms', async () => {
    vi.useFakeTimers()
    const opened: [string, number][] = []
    const start = Date.now()
    openStaggered(['a', 'b', 'c'], (address) => opened.push([address, Date.now() - start]))
    await vi.advanceTimersByTimeAsync(0)
    expect(opened).toEqual([['a', 0]])
    await vi.advanceTimersByTimeAsync(1000)
    expect(opened).toEqual([['a', 0], ['b', 320], ['c', 640]])
  })

  it('a cancelled opening opens nothing more', async () => {
    vi.useFakeTimers()
    const open = vi.fn()
    const cancel = openStaggered(['a', 'b'], open)
    await vi.advanceTimersByTimeAsync(0)
    cancel()
    await vi.advanceTimersByTimeAsync(1000)
    expect(open).toHaveBeenCalledTimes(1)
  })
})

describe('detail texts and media', () => {
  it.each([
    ['AI 生图 · 海边日落', 'image', '海边日落'],
    ['文案改写｜早安', 'oral', '早安'],
    ['字'.repeat(80), 'image', '字'.repeat(80)],
    ['字'.repeat(81), 'image', '字'.repeat(36) + '…'],
    ['', 'video', '视频作品'],
  ])('title %j (%s) reads %j', (title, type, shown) => {
    expect(detailTitle(title, type)).toBe(shown)
  })
  it.each([
    [{ images: ['https://a/1.png', 'https://a/2.png'], mediaType: 'image' }, { video: false, gallery: ['https://a/1.png', 'https://a/2.png'] }],
    [{ previewUrl: 'https://a/v.mp4', sourceType: 'oral' }, { video: true, gallery: ['https://a/v.mp4'] }],
    [{ previewUrl: 'https://a/p.png', mediaType: 'image', sourceType: 'video' }, { video: false, gallery: ['https://a/p.png'] }],
    // another member's address on the viewer's own machine or network is not loaded
    [{ previewUrl: 'http://127.0.0.1:8020/api/live-agent/video/audio-extract?videoUrl=x', sourceType: 'oral' }, { video: true, gallery: [] }],
    [{ images: ['http://192.168.1.1/a.png', 'https://a/2.png', 'http://[::1]/b.png'], mediaType: 'image' }, { video: false, gallery: ['https://a/2.png'] }],
    [{ previewUrl: 'http://10.0.0.8/p.png', images: ['http://169.254.169.254/x.png'], mediaType: 'image' }, { video: false, gallery: [] }],
    [{ previewUrl: 'https://a/p.png', images: ['https://a/1.png'], mediaType: 'image' }, { video: false, gallery: ['https://a/p.png'] }],
  ])('media of %j', (detail, media) => {
    expect(mediaOf(detail)).toEqual(media)
  })
  it.each([
    [' 提示词 ', '标题', '说明', '提示词\n\n说明'],
    ['', '标题', '标题', '标题'],
    ['', '', '', ''],
  ])('description of %j, %j, %j', (prompt, title, description, text) => {
    expect(descriptionText(prompt, title, description)).toBe(text)
  })
  it.each([
    [0, '0:00'],
    [Number.NaN, '0:00'],
    [65.9, '1:05'],
  ])('clock time %s', (seconds, text) => {
    expect(clockTime(seconds)).toBe(text)
  })
})

describe('publish form', () => {
  it('a sixth tag is refused and the five chosen stay; a chosen tag toggles off', () => {
    const five = ['风景', '旅行', '生活', '美食', '古风']
    expect(toggleTag(five.slice(0, 4), '古风')).toEqual({ tags: five })
    expect(toggleTag(five, '城市')).toEqual({ tags: five, refused: '最多选择 5 个标签' })
    expect(toggleTag(five, '旅行').tags).toEqual(['风景', '生活', '美食', '古风'])
  })
  it('configuration prices merge over the defaults; empty topics keep the default ones; a type without price costs 1', () => {
    const config = readConfig({ defaultPrices: { image: 0.8, video: 'x', drama: 4 }, topicTags: [] })
    expect(config.defaultPrices).toMatchObject({ image: 0.8, video: 2, oral: 1.5, drama: 4 })
    expect(config.topicTags).toHaveLength(10)
    expect(defaultPrice(config, 'other')).toBe(1)
    expect(readConfig({ topicTags: ['海', ' ', 3] }).topicTags).toEqual(['海'])
  })
})
