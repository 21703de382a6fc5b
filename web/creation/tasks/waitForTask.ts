// Following an online task: its event stream first, polling as the fallback.
import { ApiError, apiRequest, authHeaders, send } from '@/core/api'
import { platformUrl } from '@/core/env'
import { throwTaskError } from '@/core/errors'
import { isRecord } from '@/core/record'
import { followTask, TASK_CANCELLED } from '@/core/tasks/followTask'
import { openEventStream, readEventBlocks } from './eventStream'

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

export const TASK_TIMEOUT = '任务等待超时，服务可能仍在排队，请稍后重试'
export const STREAM_UNSUPPORTED = '当前环境不支持任务流式响应'
export const STREAM_DONE_EMPTY = '任务流结束但未收到结果'
export const STREAM_BROKEN = '任务流意外中断'
const STREAM_FAILED = '任务流失败'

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
    if (shouldContinue && !shouldContinue()) throw new Error(TASK_CANCELLED)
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

const TASK_POLL_MS = 2000
const TASK_MAX_ATTEMPTS = 210

// Pages ignore a cancelled wait: the task goes on on the server.
export function waitForTask(taskId: string, onUpdate?: TaskUpdate, options: WaitOptions = {}): Promise<OnlineTask> {
  const { preferStream = true, shouldContinue, intervalMs = TASK_POLL_MS, maxAttempts = TASK_MAX_ATTEMPTS } = options
  return followTask<OnlineTask>(taskId, {
    source: { read: getOnlineTask, stream: preferStream ? readTaskStream : undefined },
    intervalMs,
    maxAttempts,
    failure: throwTaskError,
    timeout: TASK_TIMEOUT,
    onUpdate,
    shouldContinue,
  })
}
