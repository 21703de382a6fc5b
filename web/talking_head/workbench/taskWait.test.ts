import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { json, mockFetch } from '@/test_support/testFetch'
import { followSubmission, queueNotice, resultField, taskIdOf, waitForWorkbenchTask } from './taskWait'

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  localStorage.clear()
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
    const wait = waitForWorkbenchTask('t 1')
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
    const wait = waitForWorkbenchTask('t1', (progress, message) => seen.push([progress, message]))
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
    const timeout = expect(waitForWorkbenchTask('t1')).rejects.toThrow('Task timeout')
    await vi.advanceTimersByTimeAsync(120_000)
    await timeout
    expect(calls).toHaveLength(60)

    taskReads({ status: 'failed' })
    const failed = expect(waitForWorkbenchTask('t2')).rejects.toThrow('Task failed')
    await vi.advanceTimersByTimeAsync(8000)
    await failed
  })

  it('online mode reads the platform task with the member token', async () => {
    localStorage.setItem('qel.desktop.member-session.v1', JSON.stringify({ token: 'tok' }))
    const { memberSession, loadStoredSession, platformUrl } = await import('@/core/env')
    memberSession.value = loadStoredSession()
    const calls = taskReads({ code: 200, data: { status: 'success' } })
    const wait = waitForWorkbenchTask('o1', undefined, 'online')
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
