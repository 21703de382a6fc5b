import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { setStorageMember } from '@/core/storage'
import { deferred, fakePlatform, type Answer } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { imageHistoryKind, readHistory, videoHistoryKind } from './kinds'
import type { ImageHistoryRecord } from './records'
import { HISTORY_REFRESH_MS, useGenerationHistory } from './useGenerationHistory'

const KEY = 'qel.desktop.image.history.v1:1'
const LIST = 'GET /api/client/tasks'
const task = (id: string) => `GET /api/online-agent/tasks/${id}`
const img = (n: number) => ({ url: `https://cdn.test/${n}.png` })
const stored = (value: unknown) => localStorage.setItem(KEY, JSON.stringify(value))
const storedIds = () => (JSON.parse(localStorage.getItem(KEY) ?? 'null') as { id: string }[]).map((r) => r.id)

function mountHistory(routes: Record<string, () => Answer>) {
  const platform = fakePlatform(routes)
  const display = { showResult: vi.fn(), clearResult: vi.fn() }
  const { result: history, wrapper } = withSetup(() => useGenerationHistory(imageHistoryKind, display))
  return { platform, history, display, wrapper }
}

function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}

async function answerBox(button: 'confirm' | 'cancel'): Promise<string> {
  await vi.advanceTimersByTimeAsync(0)
  const boxes = document.querySelectorAll('.el-message-box')
  const box = boxes[boxes.length - 1]
  const text = box.textContent ?? ''
  const buttons = box.querySelectorAll<HTMLButtonElement>('.el-message-box__btns button')
  buttons[button === 'cancel' ? 0 : 1].click()
  // the box settles its promise once its closing transition has run
  await vi.advanceTimersByTimeAsync(500)
  box.closest('.el-overlay')?.remove()
  return text
}

const signIn = () => (memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null })

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  memberSession.value = null
  // the member's lists without a token: the history's own signed-out branch
  setStorageMember('1')
  document.body.innerHTML = ''
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('loading', () => {
  it('reads an unreadable or wrongly shaped store as empty, and keeps the good records of a mixed one', () => {
    localStorage.setItem(KEY, '{not json')
    expect(readHistory(imageHistoryKind)).toEqual([])
    stored({ id: 'a' })
    expect(readHistory(imageHistoryKind)).toEqual([])
    stored([null, 7, { id: 'x', status: 'processing' }, { taskId: 't1', status: 'failed' }, { id: 'image_1', images: [img(1)] }])
    expect(readHistory(imageHistoryKind).map((r) => r.id)).toEqual(['t1', 'image_1'])
  })

  it('without a token: only the local list, no server call', async () => {
    stored([{ id: 'image_1', images: [img(1)], createdAt: '2026-01-01T00:00:00Z' }])
    const { platform, history, display } = mountHistory({})
    await history.load()
    expect(history.records.value.map((r) => r.id)).toEqual(['image_1'])
    expect(platform.calls).toEqual([])
    expect(display.clearResult).toHaveBeenCalled()
  })

  it('signed in: merges with the server list, saves, and a failed list leaves the local records', async () => {
    signIn()
    stored([
      { id: 'image_1', images: [img(1)], createdAt: '2026-01-03T00:00:00Z' },
      { taskId: 'gone', status: 'failed', createdAt: '2026-01-01T00:00:00Z' },
    ])
    const { platform, history } = mountHistory({
      [LIST]: () => ({ items: [{ taskId: 's1', status: 'success', result: { images: [img(2)] }, createdAt: '2026-01-02 00:00:00' }] }),
    })
    await history.load()
    expect(platform.calls[0].query).toEqual({ page: '1', size: '80', type: 'image_generate' })
    expect(history.records.value.map((r) => r.id)).toEqual(['s1', 'gone'])
    expect(storedIds()).toEqual(['s1', 'gone'])

    unmountAll()
    const failing = mountHistory({ [LIST]: () => new Error('服务维护中') })
    stored([{ id: 'image_1', images: [img(1)] }])
    await failing.history.load()
    expect(failing.history.records.value.map((r) => r.id)).toEqual(['image_1'])
  })

  it('keeps a record a run adds while the server list is on its way', async () => {
    signIn()
    const list = deferred<unknown>()
    const { history } = mountHistory({ [LIST]: () => list.promise, [task('new')]: () => ({ status: 'processing' }) })
    const loading = history.load()
    history.upsert(base('new', { createdAt: '2026-02-01T00:00:00Z' }))
    list.resolve({ items: [{ taskId: 's1', status: 'failed', createdAt: '2026-01-01T00:00:00Z' }] })
    await loading
    expect(history.records.value.map((r) => r.id)).toEqual(['new', 's1'])
    expect(storedIds()).toEqual(['new', 's1'])
  })

  it('a server list that arrives after a change of member goes to the list it was asked for', async () => {
    signIn()
    const list = deferred<unknown>()
    const { history } = mountHistory({ [LIST]: () => list.promise })
    const loading = history.load()
    memberSession.value = { token: 'other', profile: { id: 2 }, quota: null }
    list.resolve({ items: [{ taskId: 's1', status: 'failed' }] })
    await loading
    expect(storedIds()).toEqual(['s1'])
    expect(localStorage.getItem('qel.desktop.image.history.v1:2')).toBeNull()
  })

  it('a page left before a change of member still writes into its own member’s list, not the one on display', () => {
    stored([base('a1')])
    const left = mountHistory({})
    left.wrapper.unmount()
    setStorageMember('2')
    localStorage.setItem('qel.desktop.image.history.v1:2', JSON.stringify([base('b1')]))
    const { history } = mountHistory({})
    left.history.upsert(base('late'))
    expect(storedIds()).toEqual(['late', 'a1'])
    expect(history.records.value.map((r) => r.id)).toEqual(['b1'])
    expect(readHistory(imageHistoryKind).map((r) => r.id)).toEqual(['b1'])
  })

  it('clearing empties the local list; the next entry brings the server records back', async () => {
    signIn()
    const routes = { [LIST]: () => ({ items: [{ taskId: 's1', status: 'failed' }] }) }
    const first = mountHistory(routes)
    await first.history.load()
    const cleared = first.history.clearAll()
    expect(await answerBox('confirm')).toContain('确认清空本地列表显示？服务端记录仍会保留，重新进入页面后可再次加载。')
    await cleared
    expect(first.history.records.value).toEqual([])
    expect(localStorage.getItem(KEY)).toBe('[]')
    unmountAll()

    const second = mountHistory(routes)
    await second.history.load()
    expect(second.history.records.value.map((r) => r.id)).toEqual(['s1'])
  })

  it('saves at most 80 records', async () => {
    const { history } = mountHistory({})
    for (let i = 0; i < 85; i++) history.upsert(base(`r${i}`))
    expect(history.records.value).toHaveLength(85)
    expect(storedIds()).toHaveLength(80)
    expect(storedIds()[0]).toBe('r84')
  })
})

function base(id: string, extra: Partial<ImageHistoryRecord> = {}): ImageHistoryRecord {
  return {
    id,
    taskId: id,
    status: 'processing',
    progress: 1,
    progressMessage: '',
    error: '',
    mode: 'text2image',
    prompt: 'p',
    size: '9:16',
    count: 1,
    createdAt: '2026-01-01T00:00:00Z',
    images: [],
    ...extra,
  }
}

describe('applyTaskToRecord', () => {
  it.each([
    [
      'success with images',
      { status: 'success', progress: 100, result: { images: [img(1)] } },
      'success',
      { status: 'success', progress: 100, progressMessage: '图片生成完成', images: [img(1)], error: '' },
    ],
    [
      'success without images',
      { status: 'success', result: {} },
      'failed',
      { status: 'failed', progress: 100, progressMessage: '任务完成但未返回可用图片', error: '模型未返回图片' },
    ],
    [
      'failed with its error',
      { status: 'failed', progress: 30, error: 'IMAGE_E400 提示词违规' },
      'failed',
      { status: 'failed', progress: 30, progressMessage: 'old text', error: 'IMAGE_E400 提示词违规' },
    ],
    ['failed without error', { status: 'failed' }, 'failed', { status: 'failed', progress: 20, error: '图片生成失败' }],
    ['pending', { status: 'pending', progressMessage: '排队中' }, 'pending', { status: 'pending', progress: 20, progressMessage: '排队中' }],
    ['unknown status', { status: 'running', progress: 55 }, 'pending', { status: 'processing', progress: 55, progressMessage: 'old text' }],
  ])('%s', (_name, fetched, outcome, expected) => {
    const { history } = mountHistory({})
    history.upsert(base('t1', { progress: 20, progressMessage: 'old text' }))
    expect(history.applyTaskToRecord(history.records.value[0], fetched)).toBe(outcome)
    expect(history.records.value[0]).toMatchObject(expected)
  })

  it('updates the display only for the selected record, and refreshes the balance after a success', async () => {
    signIn()
    const { history, display, platform } = mountHistory({
      'GET /api/client/account/profile': () => ({ id: 1 }),
      'GET /api/client/account/quota': () => ({ balance: 1 }),
    })
    history.upsert(base('t1'))
    history.upsert(base('t2'))
    history.select(history.records.value.find((r) => r.id === 't1')!)
    const other = () => history.records.value.find((r) => r.id === 't2')!
    history.applyTaskToRecord(other(), { status: 'success', result: { images: [img(2)] } })
    expect(display.showResult).not.toHaveBeenCalled()
    history.applyTaskToRecord(other(), { status: 'failed', error: 'boom' })
    expect(display.clearResult).not.toHaveBeenCalled()
    history.applyTaskToRecord(history.selected.value!, { status: 'failed', error: 'boom' })
    expect(display.clearResult).toHaveBeenCalledWith('boom')
    history.upsert(base('t1'))
    history.applyTaskToRecord(history.selected.value!, { status: 'success', result: { images: [img(1)] } })
    expect(display.showResult).toHaveBeenCalledWith(expect.objectContaining({ id: 't1', images: [img(1)] }))
    await vi.advanceTimersByTimeAsync(0)
    expect(platform.calls.some((c) => c.path === '/api/client/account/quota')).toBe(true)
  })

  it('video words: the failure error goes through the error normaliser', () => {
    const { result } = withSetup(() => useGenerationHistory(videoHistoryKind, { showResult: vi.fn(), clearResult: vi.fn() }))
    result.upsert(videoHistoryKind.fromStored({ taskId: 'v', status: 'processing' })!)
    result.applyTaskToRecord(result.records.value[0], { status: 'failed', error: 'upstream 502 Bad Gateway from POST https://x' })
    expect(result.records.value[0].error).toBe('视频生成失败')
    result.applyTaskToRecord(result.records.value[0], { status: 'success', result: {} })
    expect(result.records.value[0]).toMatchObject({ progressMessage: '任务完成但未返回可用视频', error: '模型未返回视频地址' })
  })
})

describe('background refresh', () => {
  it('one pass at a time, records one after another; a failing record gets its message and the pass goes on', async () => {
    signIn()
    stored([
      { taskId: 'a', status: 'processing', createdAt: '2026-01-03T00:00:00Z' },
      { taskId: 'b', status: 'pending', createdAt: '2026-01-02T00:00:00Z' },
      { taskId: 'done', status: 'success', images: [img(9)], createdAt: '2026-01-01T00:00:00Z' },
    ])
    const gate = deferred<unknown>()
    let aCalls = 0
    const { platform, history } = mountHistory({
      [LIST]: () => new Error('列表不可用'),
      [task('a')]: () => (++aCalls === 1 ? gate.promise : new Error('任务不存在')),
      [task('b')]: () => ({ status: 'success', result: { images: [img(2)] } }),
    })
    const loading = history.load()
    await vi.advanceTimersByTimeAsync(0)
    // the first pass waits on task a; b is not asked yet, and a second pass does nothing
    expect(platform.count(task('a'))).toBe(1)
    expect(platform.count(task('b'))).toBe(0)
    await history.refreshUnfinished()
    expect(platform.count(task('a'))).toBe(1)

    gate.resolve({ status: 'processing', progress: 50, progressMessage: '渲染中' })
    await loading
    expect(history.records.value.map((r) => [r.id, r.status, r.progress])).toEqual([
      ['a', 'processing', 50],
      ['b', 'success', 100],
      ['done', 'success', 100],
    ])
    expect(platform.count(task('done'))).toBe(0)

    await vi.advanceTimersByTimeAsync(HISTORY_REFRESH_MS)
    expect(platform.count(task('a'))).toBe(2)
    expect(platform.count(task('b'))).toBe(1)
    expect(history.records.value[0].progressMessage).toBe('任务不存在')
    expect(JSON.parse(localStorage.getItem(KEY)!)[0].progressMessage).toBe('任务不存在')
  })

  it('stops when the owner is left, also when it is left during the load', async () => {
    stored([{ taskId: 'a', status: 'processing' }])
    const { platform, history, wrapper } = mountHistory({ [task('a')]: () => ({ status: 'processing' }) })
    await history.load()
    await vi.advanceTimersByTimeAsync(HISTORY_REFRESH_MS)
    expect(platform.count(task('a'))).toBe(2)
    wrapper.unmount()
    await vi.advanceTimersByTimeAsync(HISTORY_REFRESH_MS * 3)
    expect(platform.count(task('a'))).toBe(2)

    signIn()
    const list = deferred<unknown>()
    const late = mountHistory({ [LIST]: () => list.promise, [task('a')]: () => ({ status: 'processing' }) })
    const loading = late.history.load()
    late.wrapper.unmount()
    list.resolve({ items: [] })
    await loading
    await vi.advanceTimersByTimeAsync(HISTORY_REFRESH_MS * 2)
    expect(late.platform.count(task('a'))).toBe(0)
  })
})

describe('refresh one and delete one', () => {
  it.each([
    [{ status: 'success', result: { images: [img(1)] } }, '已获取生成结果'],
    [{ status: 'failed', error: '内容违规' }, '内容违规'],
    [{ status: 'success', result: {} }, '任务失败或无可用图片'],
    [{ status: 'processing', progress: 37 }, '任务仍在生成中（37%）'],
    [new Error('网络开小差'), '网络开小差'],
  ])('%j toasts %j', async (answer, text) => {
    const { history } = mountHistory({ [task('t1')]: () => answer })
    history.upsert(base('t1'))
    const running = history.refreshOne(history.records.value[0])
    expect(history.refreshingId.value).toBe('t1')
    await running
    expect(history.refreshingId.value).toBe('')
    expect(toasts()).toContain(text)
  })

  it('deletes on the server and locally after confirmation; cancel and failure keep the record', async () => {
    const answers: Answer[] = [new Error('服务端拒绝'), {}]
    const { platform, history, display } = mountHistory({ 'DELETE /api/client/tasks/a%2Fb': () => answers.shift() })
    history.upsert(base('keep'))
    history.upsert(base('a/b'))
    history.select(history.records.value[0])

    const cancelled = history.deleteOne(history.records.value[0])
    expect(await answerBox('cancel')).toContain('确认删除该条生图记录？服务端数据将一并删除且不可恢复。')
    await cancelled
    expect(platform.calls).toEqual([])

    const failed = history.deleteOne(history.records.value[0])
    await answerBox('confirm')
    await failed
    expect(toasts()).toContain('服务端拒绝')
    expect(history.records.value).toHaveLength(2)

    const deleted = history.deleteOne(history.records.value[0])
    await answerBox('confirm')
    await deleted
    expect(history.records.value.map((r) => r.id)).toEqual(['keep'])
    expect(storedIds()).toEqual(['keep'])
    expect(history.selectedId.value).toBe('')
    expect(display.clearResult).toHaveBeenCalled()
    expect(toasts()).toContain('已删除')
  })
})
