import { describe, expect, it } from 'vitest'
import {
  canRefresh,
  historyMetaLine,
  historyTime,
  imageHistoryFromServerTask,
  imageHistoryFromStored,
  mergeHistory,
  normalizeCreatedAt,
  normalizeImageResolution,
  videoHistoryFromServerTask,
  videoHistoryFromStored,
  type ImageHistoryRecord,
} from './records'

const img = (n: number) => ({ url: `https://cdn.test/${n}.png` })

describe('field rules', () => {
  it.each([
    ['2026-03-01 10:20:30', '2026-03-01T10:20:30'],
    ['2026-03-01T10:20:30Z', '2026-03-01T10:20:30Z'],
    ['  2026-03-01 10:20:30 x y ', '2026-03-01T10:20:30 x y'],
  ])('createdAt %j reads as %j', (value, expected) => {
    expect(normalizeCreatedAt(value)).toBe(expected)
  })

  it('an empty createdAt becomes now', () => {
    expect(normalizeCreatedAt('', () => new Date('2026-01-02T03:04:05Z'))).toBe('2026-01-02T03:04:05.000Z')
    expect(normalizeCreatedAt({})).toMatch(/^\d{4}-\d\d-\d\dT/)
  })

  it.each([
    ['0.5K', '0.5k'],
    ['0.5', '0.5k'],
    ['1K', '1k'],
    ['4k', '4k'],
    ['8k', undefined],
    [2, undefined],
    [null, undefined],
  ])('resolution %j is %j', (value, expected) => {
    expect(normalizeImageResolution(value)).toBe(expected)
  })
})

describe('image records from the server task list', () => {
  it('takes id, parameters and images from the item', () => {
    const record = imageHistoryFromServerTask({
      taskId: ' t1 ',
      status: 'success',
      createdAt: '2026-03-01 10:00:00',
      request: { mode: 'image2image', prompt: ' a cat ', size: '1:1', resolution: '2K', quality: 'HIGH', output_format: 'jpeg', n: 2 },
      result: { images: [img(1), 'https://cdn.test/2.png', 'ftp://x/3.png'] },
    })
    expect(record).toEqual({
      id: 't1',
      taskId: 't1',
      status: 'success',
      progress: 100,
      progressMessage: '',
      error: '',
      mode: 'image2image',
      prompt: 'a cat',
      size: '1:1',
      resolution: '2k',
      quality: 'high',
      outputFormat: 'jpeg',
      count: 2,
      createdAt: '2026-03-01T10:00:00',
      images: [img(1), img(2)],
    })
  })

  it.each([
    [{ n: 3 }, { count: 9 }, 3],
    [{}, { count: 2 }, 2],
    [{}, { count: 2, result: { images: [img(1), img(2), img(3)] } }, 2],
    [{}, { result: { images: [img(1), img(2), img(3)] } }, 3],
    [{}, {}, 1],
    [{ n: 'x' }, { count: 5 }, 1],
    [{ n: -2 }, {}, 1],
    [{ n: Infinity }, {}, 1],
  ])('count from request %j and item %j is %d', (request, item, count) => {
    expect(imageHistoryFromServerTask({ taskId: 't', request, ...item })?.count).toBe(count)
  })

  it('drops items without task id; defaults a bare item', () => {
    expect(imageHistoryFromServerTask({ id: 'x', status: 'success' })).toBeNull()
    expect(imageHistoryFromServerTask('t1')).toBeNull()
    const bare = imageHistoryFromServerTask({ taskId: 't2', request: 'not an object', status: 'queued' })!
    expect(bare).toMatchObject({ status: 'processing', progress: 0, mode: 'text2image', size: '9:16', count: 1 })
    expect(bare).not.toHaveProperty('resolution')
    expect(bare).not.toHaveProperty('quality')
  })

  it('reads outputFormat when output_format is missing', () => {
    expect(imageHistoryFromServerTask({ taskId: 't', request: { outputFormat: 'PNG' } })?.outputFormat).toBe('png')
    expect(imageHistoryFromServerTask({ taskId: 't', request: { output_format: 'jpeg', outputFormat: 'png' } })?.outputFormat).toBe('jpeg')
    expect(imageHistoryFromServerTask({ taskId: 't', request: { outputFormat: 'webp' } })).not.toHaveProperty('outputFormat')
  })
})

describe('stored image records', () => {
  it.each([
    ['an id and "processing" only', { id: 'a', status: 'processing' }, false],
    ['an id and "failed" only', { id: 'a', status: 'failed' }, true],
    ['a task id only', { taskId: 't' }, true],
    ['an id with images', { id: 'image_x', images: [img(1)] }, true],
    ['images that are not addresses', { id: 'a', images: ['data:x', { url: 5 }] }, false],
    ['no id at all', { status: 'failed' }, false],
    ['not an object', 'a', false],
    ['a list', [{ id: 'a' }], false],
    ['null', null, false],
  ])('%s: kept %s', (_name, value, kept) => {
    expect(imageHistoryFromStored(value) !== null).toBe(kept)
  })

  it('repairs wrong types field by field', () => {
    const record = imageHistoryFromStored({
      taskId: 't9',
      status: 'weird',
      progress: '40',
      prompt: { nested: true },
      size: 12,
      count: 'many',
      images: 'https://cdn.test/1.png',
      createdAt: 17,
    })!
    expect(record).toMatchObject({ id: 't9', taskId: 't9', status: 'processing', progress: 40, prompt: '', size: '12', count: 1, images: [] })
    expect(imageHistoryFromStored({ id: 'a', images: [img(1), img(2)], progress: 300 })).toMatchObject({
      status: 'success',
      progress: 100,
      count: 2,
    })
    // the stored id and count come before the task id and the number of images
    expect(imageHistoryFromStored({ id: 'a', taskId: 't', count: 4, images: [img(1), img(2)] })).toMatchObject({ id: 'a', taskId: 't', count: 4 })
  })
})

describe('video records', () => {
  it('defaults and the video address', () => {
    const server = videoHistoryFromServerTask({ taskId: 'v1', status: 'success', result: { videoUrl: 'https://cdn.test/v.mp4' } })!
    expect(server).toMatchObject({
      mode: 'text2video',
      resolution: '720p',
      aspectRatio: '16:9',
      duration: '8',
      seed: '',
      videoUrl: 'https://cdn.test/v.mp4',
      progress: 100,
    })
    const stored = videoHistoryFromStored({ id: 'v2', mode: 'video2video', duration: 5, seed: 42, videoUrl: 'https://x/v.mp4' })!
    expect(stored).toMatchObject({ status: 'success', mode: 'video2video', duration: '5', seed: '42' })
    expect(videoHistoryFromStored({ id: 'v3', status: 'pending' })).toBeNull()
  })
})

describe('mergeHistory', () => {
  const rec = (id: string, createdAt: string, extra: Partial<ImageHistoryRecord> = {}) =>
    imageHistoryFromStored({ id, createdAt, status: 'failed', ...extra })!

  it('server wins, local task records the server lost are kept, records without task id go; newest first', () => {
    const local = [
      rec('t1', '2026-03-01T10:00:00Z', { taskId: 't1', prompt: 'local copy' }),
      rec('t0', '2026-03-03T10:00:00Z', { taskId: 't0' }),
      rec('image_abc', '2026-03-04T10:00:00Z', { images: [img(1)] }),
    ]
    const server = [rec('t1', '2026-03-01T10:00:00Z', { taskId: 't1', prompt: 'server copy' }), rec('t2', '2026-03-02T10:00:00Z', { taskId: 't2' })]
    const merged = mergeHistory(local, server)
    expect(merged.map((r) => [r.id, r.prompt])).toEqual([
      ['t0', ''],
      ['t2', ''],
      ['t1', 'server copy'],
    ])
  })

  it('unreadable dates sort last', () => {
    const merged = mergeHistory([], [rec('a', 'garbage', { taskId: 'a' }), rec('b', '2026-01-01T00:00:00Z', { taskId: 'b' })])
    expect(merged.map((r) => r.id)).toEqual(['b', 'a'])
  })
})

describe('predicates and texts', () => {
  it.each([
    [{ taskId: 't', status: 'processing' }, true],
    [{ taskId: 't', status: 'failed' }, true],
    [{ taskId: 't', status: 'failed', images: [img(1)] }, true],
    [{ taskId: 't', status: 'success' }, true],
    [{ taskId: 't', status: 'success', images: [img(1)] }, false],
    [{ id: 'a', status: 'failed' }, false],
  ])('%j can be refreshed by hand: %s', (value, expected) => {
    const record = imageHistoryFromStored(value)!
    expect(canRefresh(record, record.images.length > 0)).toBe(expected)
  })

  it('meta line and time', () => {
    const local = new Date(2026, 0, 5, 7, 3)
    expect(historyTime(local.toISOString())).toBe('01-05 07:03')
    expect(historyTime('nope')).toBe('--')
    const base = imageHistoryFromStored({ taskId: 't', status: 'processing', progress: 42.4, createdAt: local.toISOString() })!
    expect(historyMetaLine(base, ['文生图', '竖版 9:16'])).toBe('生成中 42% · 文生图 · 竖版 9:16 · 01-05 07:03')
    expect(historyMetaLine({ ...base, status: 'failed' }, ['文生图'])).toBe('失败 · 文生图 · 01-05 07:03')
    expect(historyMetaLine({ ...base, status: 'success', createdAt: '' }, ['文生图'])).toBe('文生图 · --')
  })
})
