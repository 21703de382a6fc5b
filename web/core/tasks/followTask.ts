// Following a task on either server until it reaches a final status: an
// optional stream first, then reads at a fixed spacing (no backoff) for a
// bounded number of attempts. Where the reads go is the caller's: the
// platform's task record or the live-agent's.

export interface TaskRecord {
  status?: unknown
  [field: string]: unknown
}

export interface TaskSource<T> {
  read: (taskId: string) => Promise<T>
  // Tried first; a failure falls back to the reads unless the caller gave up meanwhile.
  stream?: (taskId: string, onUpdate?: (task: T) => void, shouldContinue?: () => boolean) => Promise<T>
}

export interface FollowOptions<T> {
  source: TaskSource<T>
  intervalMs: number
  maxAttempts: number
  // Wait before every read, the first too, instead of only between reads.
  waitFirst?: boolean
  // Errors of the first reads (a failed read or a failed record) are passed over:
  // a service may not have settled a task it has just accepted.
  graceReads?: number
  // What a record of status "failed" raises.
  failure: (task: T) => Error
  timeout: string
  onUpdate?: (task: T) => void
  shouldContinue?: () => boolean
}

export const TASK_CANCELLED = '任务已取消'

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export async function followTask<T extends TaskRecord>(taskId: string, options: FollowOptions<T>): Promise<T> {
  const { source, intervalMs, maxAttempts, waitFirst = false, graceReads = 0, failure, timeout, onUpdate, shouldContinue } = options
  const cancelled = () => shouldContinue !== undefined && !shouldContinue()
  if (source.stream) {
    try {
      return await source.stream(taskId, onUpdate, shouldContinue)
    } catch (error) {
      // a failed task is reported by the record read next, with its own message
      if (cancelled()) throw error
    }
  }
  for (let attempt = 1; attempt <= maxAttempts; attempt++) {
    if (waitFirst) await sleep(intervalMs)
    if (cancelled()) throw new Error(TASK_CANCELLED)
    try {
      const task = await source.read(taskId)
      onUpdate?.(task)
      if (task.status === 'success') return task
      if (task.status === 'failed') throw failure(task)
    } catch (error) {
      if (attempt > graceReads) throw error
    }
    if (!waitFirst && attempt < maxAttempts) await sleep(intervalMs)
  }
  throw new Error(timeout)
}
