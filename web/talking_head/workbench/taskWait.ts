// The task wait of the workbench steps: a live-agent task (or, for the rewrite,
// a platform task) read every 2000 ms, at most 60 times; the result lookup and
// the queue notice of the live-agent's tasks beside it.
import { isRecord } from '@/core/record'
import { followTask } from '@/core/tasks/followTask'
import { getOnlineTask } from '@/creation'
import { getTask } from '../live_agent/api'

export interface AgentTask {
  status?: string
  progress?: number
  progressMessage?: string
  queueStatus?: string
  queuePosition?: number
  queueWaitingCount?: number
  queueMessage?: string
  error?: string
  result?: unknown
  [field: string]: unknown
}

export type TaskListener = (progress: number, message: string, task: AgentTask) => void
export type TaskMode = 'local' | 'online'

const TASK_POLL_MS = 2000
const TASK_MAX_POLLS = 60
// Early reads may meet a task the service has not settled yet; only from the
// fourth read on does an error end the wait.
const GRACE_READS = 3

function nonEmptyText(...values: unknown[]): string {
  for (const value of values) if (typeof value === 'string' && value !== '') return value
  return ''
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : ''
}

const readers: Record<TaskMode, (taskId: string) => Promise<unknown>> = { local: getTask, online: getOnlineTask }

export function waitForWorkbenchTask(taskId: string, onProgress?: TaskListener, mode: TaskMode = 'local'): Promise<AgentTask> {
  const read = async (id: string): Promise<AgentTask> => {
    const answer = await readers[mode](id)
    return isRecord(answer) ? answer : {}
  }
  return followTask<AgentTask>(taskId, {
    source: { read },
    intervalMs: TASK_POLL_MS,
    maxAttempts: TASK_MAX_POLLS,
    waitFirst: true,
    graceReads: GRACE_READS,
    failure: (task) => new Error(nonEmptyText(task.error) || 'Task failed'),
    timeout: 'Task timeout',
    onUpdate: (task) => {
      const progress = typeof task.progress === 'number' && Number.isFinite(task.progress) ? task.progress : 0
      onProgress?.(progress, nonEmptyText(task.progressMessage, task.queueMessage), task)
    },
  })
}

function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0)
}

// A named output of a finished task or a direct answer: top level first, then `result`.
export function resultField(answer: unknown, name: string): unknown {
  if (!isRecord(answer)) return ''
  if (!isEmpty(answer[name])) return answer[name]
  const inner = isRecord(answer.result) ? answer.result[name] : undefined
  return isEmpty(inner) ? '' : inner
}

export function taskIdOf(answer: unknown): string {
  if (!isRecord(answer)) return ''
  return asText(answer.taskId) || asText(answer.id)
}

// A submission answer names its task, or is itself the result.
export async function followSubmission(answer: unknown, onProgress?: TaskListener, mode: TaskMode = 'local'): Promise<unknown> {
  const taskId = taskIdOf(answer)
  return taskId ? waitForWorkbenchTask(taskId, onProgress, mode) : answer
}

function positiveNumber(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0
}

export function queueNotice(task: AgentTask | null | undefined): string {
  if (!task) return ''
  if (task.queueStatus === 'queued') {
    if (nonEmptyText(task.queueMessage)) return task.queueMessage as string
    const position = positiveNumber(task.queuePosition) || 1
    const waiting = positiveNumber(task.queueWaitingCount) || Math.max(0, position - 1)
    return `本机算力任务按顺序执行，当前排队第 ${position} 位，前方等待 ${waiting} 个任务`
  }
  if (task.queueStatus === 'running') return nonEmptyText(task.queueMessage) || '本机算力任务处理中'
  return ''
}
