import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { json, mockFetch, type FetchCall } from '@/test_support/testFetch'
import { streamedResponse } from '@/test_support/testStream'
import { waitForTask, type OnlineTask } from './waitForTask'

const update = (task: OnlineTask) => `event: update\ndata: ${JSON.stringify(task)}\n\n`
const everyByte = (text: string) => [...Array(new TextEncoder().encode(text).length).keys()].slice(1)

interface Routes {
  stream?: () => Response
  polls?: OnlineTask[]
}

function platform({ stream, polls = [] }: Routes): FetchCall[] {
  let poll = 0
  return mockFetch((call) => {
    const path = new URL(call.url).pathname
    if (path.endsWith('/stream')) return stream ? stream() : json({ code: 500, msg: 'no stream' }, 500)
    const task = polls[Math.min(poll++, polls.length - 1)]
    return json({ code: 200, data: task })
  })
}

const paths = (calls: FetchCall[]) => calls.map((c) => new URL(c.url).pathname)

beforeEach(() => {
  memberSession.value = { token: 't', profile: null, quota: null }
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
  memberSession.value = null
})

describe('task stream', () => {
  const success = { status: 'success', progress: 100, result: { images: ['https://x/1.png'] }, progressMessage: '完成✓' }

  it.each([
    ['one chunk', [] as number[]],
    ['cut every byte (mid-line and mid-character)', everyByte(update({ status: 'processing', progressMessage: '生成中…' }) + update(success))],
  ])('reads updates and resolves on success without waiting for done: %s', async (_name, cuts) => {
    const text = update({ status: 'processing', progressMessage: '生成中…' }) + update(success)
    const calls = platform({ stream: () => streamedResponse(text, cuts, false) })
    const seen: OnlineTask[] = []
    await expect(waitForTask('t 1/x', (t) => seen.push(t))).resolves.toEqual(success)
    expect(seen.map((t) => t.progressMessage)).toEqual(['生成中…', '完成✓'])
    expect(paths(calls)).toEqual(['/api/online-agent/tasks/t%201%2Fx/stream'])
    expect(calls[0].headers).toMatchObject({ Authorization: 'Bearer t', 'Content-Type': 'application/json' })
  })

  it('resolves "done" with the last record, skipping bad blocks and other events', async () => {
    const text =
      'event: update\ndata: {not json\n\n' +
      'event: update\n\n' +
      'event: progress\ndata: {"status":"success"}\n\n' +
      // only the first line of each kind counts
      'event: progress\nevent: update\ndata: {"status":"success"}\n\n' +
      'event: update\ndata: {"status":"processing","progress":40}\ndata: {"status":"success"}\n\n' +
      'event: done\ndata: {}\n\n'
    platform({ stream: () => streamedResponse(text, [10, 50]) })
    await expect(waitForTask('a')).resolves.toEqual({ status: 'processing', progress: 40 })
  })

  it.each([
    ['done without any update', 'event: done\ndata: end\n\n'],
    ['an error event', 'event: error\ndata: {"message":"坏了"}\n\n'],
    ['a break-off before the final record', update({ status: 'processing' })],
    ['a trailing block without its blank line', update({ status: 'processing' }) + 'event: update\ndata: {"status":"success"}'],
    ['a failed update', update({ status: 'failed', error: '流上的错误' })],
  ])('falls back to polling after %s', async (_name, text) => {
    const calls = platform({ stream: () => streamedResponse(text), polls: [{ status: 'success', result: { n: 1 } }] })
    await expect(waitForTask('a')).resolves.toEqual({ status: 'success', result: { n: 1 } })
    expect(paths(calls)).toEqual(['/api/online-agent/tasks/a/stream', '/api/online-agent/tasks/a'])
  })

  it.each([
    ['error event with JSON', 'event: error\ndata: {"message":"额度耗尽"}\n\n', '额度耗尽'],
    ['error event with JSON but no message', 'event: error\ndata: {"x":1}\n\n', '任务流失败'],
    ['error event with text', 'event: error\ndata: 上游断开\n\n', '上游断开'],
    ['done without any update', 'event: done\ndata: x\n\n', '任务流结束但未收到结果'],
    ['break-off', update({ status: 'processing' }), '任务流意外中断'],
    ['failed update (IMAGE_E429, no text)', update({ status: 'failed', errorCode: 'IMAGE_E429' }), '请求过于频繁，请稍后再试'],
  ])('reports the stream failure when the page gave up meanwhile: %s', async (_name, text, message) => {
    // the page stops caring once the stream is over
    let keepGoing = true
    const calls = platform({ stream: () => streamedResponse(text, [], true, () => (keepGoing = false)) })
    await expect(waitForTask('a', undefined, { shouldContinue: () => keepGoing })).rejects.toThrow(message)
    expect(calls).toHaveLength(1)
  })

  it('names the refusal of the stream request and the missing body, then polls', async () => {
    // a browser hands a 204 an empty body stream, not a null body
    const noContent = () => new Response(new ReadableStream({ start: (c) => c.close() }), { status: 204 })
    for (const stream of [() => json({ code: 402, msg: '余额不足' }, 402), noContent]) {
      const calls = platform({ stream, polls: [{ status: 'success' }] })
      await expect(waitForTask('a')).resolves.toEqual({ status: 'success' })
      expect(calls).toHaveLength(2)
    }
    platform({ stream: noContent })
    await expect(waitForTask('a', undefined, { shouldContinue: () => false })).rejects.toThrow('当前环境不支持任务流式响应')
  })

  it('stops reading when the page cancels mid-stream', async () => {
    let keepGoing = true
    const text = update({ status: 'processing' }) + update({ status: 'processing', progress: 50 })
    const calls = platform({ stream: () => streamedResponse(text, [5], false) })
    await expect(
      waitForTask('a', () => (keepGoing = false), { shouldContinue: () => keepGoing }),
    ).rejects.toThrow('任务已取消')
    expect(calls).toHaveLength(1)
  })
})

describe('polling', () => {
  beforeEach(() => vi.useFakeTimers())

  it('polls every 2000 ms and reports a failed record with its own message', async () => {
    const calls = platform({ polls: [{ status: 'pending' }, { status: 'processing' }, { status: 'failed', error: 'IMAGE_E400 提示词违规' }] })
    const seen: string[] = []
    const done = waitForTask('a', (t) => seen.push(String(t.status)), { preferStream: false })
    const outcome = expect(done).rejects.toMatchObject({ message: '提示词违规', code: 'IMAGE_E400' })
    await vi.advanceTimersByTimeAsync(1999)
    expect(calls).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(calls).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(2000)
    await outcome
    expect(seen).toEqual(['pending', 'processing', 'failed'])
  })

  it('gives up after the last attempt', async () => {
    const calls = platform({ polls: [{ status: 'queued' }] })
    const done = waitForTask('a', undefined, { preferStream: false })
    const outcome = expect(done).rejects.toThrow('任务等待超时，服务可能仍在排队，请稍后重试')
    // no sleep after the 210th read: the time-out comes with it
    let settled = false
    done.catch(() => (settled = true))
    await vi.advanceTimersByTimeAsync(209 * 2000 - 1)
    expect(calls).toHaveLength(209)
    expect(settled).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(settled).toBe(true)
    await outcome
    expect(calls).toHaveLength(210)
  })

  it('stops when the page cancels, and on a failed request without retry', async () => {
    let keepGoing = true
    const calls = platform({ polls: [{ status: 'processing' }] })
    const cancelled = waitForTask('a', undefined, { preferStream: false, shouldContinue: () => keepGoing })
    const outcome = expect(cancelled).rejects.toThrow('任务已取消')
    await vi.advanceTimersByTimeAsync(2000)
    keepGoing = false
    await vi.advanceTimersByTimeAsync(2000)
    await outcome
    expect(calls).toHaveLength(2)

    mockFetch(() => json({ code: 500, msg: '任务不存在' }))
    await expect(waitForTask('a', undefined, { preferStream: false })).rejects.toThrow('任务不存在')
  })
})
