// Following an online task: its event stream first, polling as the fallback.
import { ApiError, apiRequest, authHeaders, openEventStream, platformUrl, readEventBlocks, send, throwTaskError } from '@/core/platform'
import { isRecord } from '@/core/record'

export type TaskStatus = 'pending' | 'processing' | 'success' | 'failed'

export interface OnlineTask {
  status?: TaskStatus | string
  progress?: number
  progressMessage?: string
  error?: string
  errorCode?: string
  result?: unknown
  [field: string]: unknown
}

export interface WaitOptions {
  preferStream?: boolean
  shouldContinue?: () => boolean
  intervalMs?: number
  maxAttempts?: number
}

export type TaskUpdate = (task: OnlineTask) => void

export const TASK_CANCELLED = '任务已取消'
export const TASK_TIMEOUT = '任务等待超时，服务可能仍在排队，请稍后重试'
export const STREAM_UNSUPPORTED = '当前环境不支持任务流式响应'
export const STREAM_DONE_EMPTY = '任务流结束但未收到结果'
export const STREAM_BROKEN = '任务流意外中断'
const STREAM_FAILED = '任务流失败'

// Pages ignore a cancelled wait: the task goes on on the server.
export class TaskCancelledError extends Error {
  constructor() {
    super(TASK_CANCELLED)
    this.name = 'TaskCancelledError'
  }
}

export function isTaskCancelled(error: unknown): boolean {
  return error instanceof TaskCancelledError
}

// Task ids come from the server; escaped so that an id can only name a task.
function taskPath(taskId: string): string {
  return '/api/online-agent/tasks/' + encodeURIComponent(taskId)
}

export async function getOnlineTask(taskId: string): Promise<OnlineTask> {
  const answer = await apiRequest(taskPath(taskId), 'GET')
  return isRecord(answer) ? (answer as OnlineTask) : {}
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) }
  } catch {
    return { ok: false }
  }
}

export async function readTaskStream(taskId: string, onUpdate?: TaskUpdate, shouldContinue?: () => boolean): Promise<OnlineTask> {
  const response = await send(platformUrl(taskPath(taskId) + '/stream'), { method: 'GET', headers: authHeaders() })
  const body = await openEventStream(response, STREAM_UNSUPPORTED)
  let last: OnlineTask | null = null
  const checkCancelled = () => {
    if (shouldContinue && !shouldContinue()) throw new TaskCancelledError()
  }
  for await (const { event, data } of readEventBlocks(body, checkCancelled)) {
    if (event === 'done') {
      if (last) return last
      throw new Error(STREAM_DONE_EMPTY)
    }
    if (event === 'error') {
      const parsed = parseJson(data)
      const message = parsed.ok ? (isRecord(parsed.value) ? String(parsed.value.message ?? '') : '') : data
      throw new ApiError(message || STREAM_FAILED)
    }
    if (event !== 'update') continue
    const parsed = parseJson(data)
    if (!parsed.ok || !isRecord(parsed.value)) continue
    const task = parsed.value as OnlineTask
    last = task
    onUpdate?.(task)
    if (task.status === 'failed') throwTaskError(task)
    if (task.status === 'success') return task
  }
  if (last?.status === 'success') return last
  throw new Error(STREAM_BROKEN)
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export async function waitForTask(taskId: string, onUpdate?: TaskUpdate, options: WaitOptions = {}): Promise<OnlineTask> {
  const { preferStream = true, shouldContinue, intervalMs = 2000, maxAttempts = 210 } = options
  if (preferStream) {
    try {
      return await readTaskStream(taskId, onUpdate, shouldContinue)
    } catch (error) {
      // a failed task is reported by the polled record, with its own message
      if (shouldContinue && !shouldContinue()) throw error
    }
  }
  for (let attempt = 1; attempt <= maxAttempts; attempt++) {
    if (shouldContinue && !shouldContinue()) throw new TaskCancelledError()
    const task = await getOnlineTask(taskId)
    onUpdate?.(task)
    if (task.status === 'success') return task
    if (task.status === 'failed') throwTaskError(task)
    if (attempt < maxAttempts) await sleep(intervalMs)
  }
  throw new Error(TASK_TIMEOUT)
}
