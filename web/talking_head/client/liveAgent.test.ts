import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setStorageMember } from '@/core/storage'
import { json, mockFetch } from '@/test_support/testFetch'
import {
  addRecord,
  firstLink,
  followSubmission,
  HISTORY_KEY as BASE_KEY,
  historyCounts,
  loadHistory,
  makeRecord,
  production,
  productionHistory,
  queueNotice,
  resetProduction,
  resultField,
  taskIdOf,
  timeLabel,
  waitForTask,
  type OverallStatus,
} from './liveAgent'

// the lists of member 1
const HISTORY_KEY = `${BASE_KEY}:1`

beforeEach(() => setStorageMember('1'))
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  localStorage.clear()
  productionHistory.value = []
  resetProduction()
})

describe('task wait', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })

  // Answers the task reads in turn; the last answer repeats.
  function taskReads(...answers: unknown[]) {
    let n = 0
    return mockFetch(() => json(answers[Math.min(n++, answers.length - 1)]))
  }

  it('reads again after a failure in the first three reads and gives up at the fourth, with its error', async () => {
    const calls = taskReads({ code: 200, data: { status: 'failed', error: '显存不足' } })
    const wait = waitForTask('t 1')
    const outcome = expect(wait).rejects.toThrow('显存不足')
    await vi.advanceTimersByTimeAsync(6000)
    expect(calls).toHaveLength(3)
    await vi.advanceTimersByTimeAsync(2000)
    await outcome
    expect(calls).toHaveLength(4)
    expect(calls[0].url).toBe('http://127.0.0.1:8020/api/live-agent/tasks/t%201')
  })

  it('ends with the task once it reports success, telling the listener each progress', async () => {
    taskReads(
      { code: 500, msg: '' },
      { code: 200, data: { status: 'running', progress: 40, queueMessage: '排队中' } },
      { code: 200, data: { status: 'running', progress: 60, progressMessage: '合成中', queueMessage: '排队中' } },
      { code: 200, data: { status: 'success', progress: 100, progressMessage: '完成', result: { videoUrl: '/v.mp4' } } },
    )
    const seen: [number, string][] = []
    const wait = waitForTask('t1', (progress, message) => seen.push([progress, message]))
    await vi.advanceTimersByTimeAsync(8000)
    await expect(wait).resolves.toMatchObject({ status: 'success', result: { videoUrl: '/v.mp4' } })
    expect(seen).toEqual([
      [40, '排队中'],
      [60, '合成中'],
      [100, '完成'],
    ])
  })

  it('times out after the 60th read; "failed" without error text reads "Task failed"', async () => {
    const calls = taskReads({ code: 200, data: { status: 'running' } })
    const timeout = expect(waitForTask('t1')).rejects.toThrow('Task timeout')
    await vi.advanceTimersByTimeAsync(120_000)
    await timeout
    expect(calls).toHaveLength(60)

    taskReads({ status: 'failed' })
    const failed = expect(waitForTask('t2')).rejects.toThrow('Task failed')
    await vi.advanceTimersByTimeAsync(8000)
    await failed
  })

  it('online mode reads the platform task with the member token', async () => {
    localStorage.setItem('qel.desktop.member-session.v1', JSON.stringify({ token: 'tok' }))
    const { memberSession, loadStoredSession } = await import('@/core/session')
    const { platformUrl } = await import('@/core/platform')
    memberSession.value = loadStoredSession()
    const calls = taskReads({ code: 200, data: { status: 'success' } })
    const wait = waitForTask('o1', undefined, 'online')
    await vi.advanceTimersByTimeAsync(2000)
    await wait
    expect(calls[0].url).toBe(platformUrl('/api/online-agent/tasks/o1'))
    expect(calls[0].headers.Authorization).toBe('Bearer tok')
    memberSession.value = null
  })

  it('uses a submission answer without a task id as the result, without polling', async () => {
    const calls = taskReads({})
    await expect(followSubmission({ audioUrl: '/a.wav' })).resolves.toEqual({ audioUrl: '/a.wav' })
    expect(calls).toHaveLength(0)
  })
})

describe('result lookup', () => {
  it.each([
    [{ videoUrl: '/top.mp4', result: { videoUrl: '/inner.mp4' } }, '/top.mp4'],
    [{ videoUrl: '', result: { videoUrl: '/inner.mp4' } }, '/inner.mp4'],
    [{ result: 'plain' }, ''],
    [null, ''],
  ])('%j → %j', (answer, value) => {
    expect(resultField(answer, 'videoUrl')).toBe(value)
  })

  it.each([
    [{ taskId: 't1', id: 'i1' }, 't1'],
    [{ taskId: '', id: 'i1' }, 'i1'],
    [{ videoUrl: '/v.mp4' }, ''],
  ])('task id of %j is %j', (answer, id) => {
    expect(taskIdOf(answer)).toBe(id)
  })
})

describe('queue notice', () => {
  it.each([
    [{ queueStatus: 'queued', queueMessage: '请稍候' }, '请稍候'],
    [{ queueStatus: 'queued', queueMessage: '请稍候', queuePosition: 3 }, '请稍候'],
    [{ queueStatus: 'queued', queuePosition: 3 }, '本机算力任务按顺序执行，当前排队第 3 位，前方等待 2 个任务'],
    [{ queueStatus: 'queued', queuePosition: 3, queueWaitingCount: 5 }, '本机算力任务按顺序执行，当前排队第 3 位，前方等待 5 个任务'],
    [{ queueStatus: 'queued', queuePosition: 0 }, '本机算力任务按顺序执行，当前排队第 1 位，前方等待 0 个任务'],
    [{ queueStatus: 'running' }, '本机算力任务处理中'],
    [{ queueStatus: 'running', queueMessage: '生成中' }, '生成中'],
    [{ status: 'success' }, ''],
    [null, ''],
  ])('%j → %s', (task, notice) => {
    expect(queueNotice(task)).toBe(notice)
  })
})

describe('first link and time label', () => {
  it.each([
    ['看看 https://v.douyin.com/abc/。 复制打开', 'https://v.douyin.com/abc/'],
    ['结尾 https://v.douyin.com/abc/。', 'https://v.douyin.com/abc/'],
    ['链接http://a.b/c?x=1！？ 后面', 'http://a.b/c?x=1'],
    ['https://x.y/z,， more', 'https://x.y/z'],
    ['没有链接的文字', ''],
    ['', ''],
  ])('first link of %j is %j', (text, link) => {
    expect(firstLink(text)).toBe(link)
  })

  it.each([
    [0, '00:00'],
    [-3, '00:00'],
    [Number.NaN, '00:00'],
    [5.9, '00:05'],
    [75, '01:15'],
    [3600, '60:00'],
  ])('%s seconds → %s', (seconds, label) => {
    expect(timeLabel(seconds)).toBe(label)
  })
})

describe('production history', () => {
  it('keeps the newest 50 records, front first, in storage', () => {
    for (let i = 1; i <= 51; i++) {
      production.scriptInput = `script ${i}`
      addRecord({ ...makeRecord('step1_extract', new Date(i)), id: String(i) })
    }
    const stored = JSON.parse(localStorage.getItem(HISTORY_KEY)!)
    expect(stored).toHaveLength(50)
    expect(stored[0]).toMatchObject({ id: '51', script: 'script 51', kind: 'step1_extract', status: 'idle' })
    expect(stored.at(-1).id).toBe('2')
    productionHistory.value = []
    loadHistory()
    expect(productionHistory.value.map((r) => r.id)).toEqual(stored.map((r: { id: string }) => r.id))
  })

  it('copies the production state into a record with text fields only', () => {
    Object.assign(production, { overallStatus: 'success', audioUrl: '/a.wav', videoUrl: '/v.mp4', rewrittenText: '改写' })
    const record = makeRecord('step4_generate', new Date(1700000000000))
    expect(Object.keys(record)).toEqual([
      'id', 'time', 'kind', 'status', 'script', 'prompt', 'speakerId', 'audioUrl', 'videoUrl', 'extractedText', 'rewrittenText',
    ])
    expect(record).toMatchObject({ id: '1700000000000', status: 'success', audioUrl: '/a.wav', rewrittenText: '改写' })
    expect(Object.values(record).every((v) => typeof v === 'string')).toBe(true)
  })

  it.each([
    ['unreadable text', '{not json', 0],
    ['not a list', '{"id":"1"}', 0],
    ['list with junk', '[{"id":"1","status":"failed"}, 3, null, {"id":2,"status":"success"}]', 2],
    ['50 records', JSON.stringify(Array.from({ length: 50 }, (_, i) => ({ id: String(i) }))), 50],
    ['51 records, cut to the newest 50', JSON.stringify(Array.from({ length: 51 }, (_, i) => ({ id: String(i) }))), 50],
  ])('loads %s', (_, text, count) => {
    productionHistory.value = [makeRecord('step1_extract')]
    localStorage.setItem(HISTORY_KEY, text)
    loadHistory()
    expect(productionHistory.value).toHaveLength(count)
  })

  it('leaves the list alone when nothing is stored, and counts by status', () => {
    const statuses: OverallStatus[] = ['submitting', 'processing', 'success', 'failed', 'success']
    productionHistory.value = statuses.map((status) => ({ ...makeRecord('step3_tts'), status }))
    loadHistory()
    expect(historyCounts.value).toEqual({ total: 5, processing: 2, success: 2, failed: 1 })
  })

  it('another member starts from an empty workbench and history; the first finds their records again', () => {
    production.scriptInput = '我的稿子'
    addRecord(makeRecord('step1_extract'))
    setStorageMember('2')
    expect([production.scriptInput, productionHistory.value]).toEqual(['', []])
    loadHistory()
    expect(productionHistory.value).toEqual([])
    setStorageMember('1')
    loadHistory()
    expect(productionHistory.value.map((r) => r.script)).toEqual(['我的稿子'])
  })
})
