// The generation runs of a page with a history (image, video): the run on
// display with its progress, the task it follows, and moving that task to the
// background. Runs are numbered; only the latest run that has not been moved
// updates the page, older ones go on only on the server, where the history
// refresh completes their records.
import { computed, ref, shallowRef } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import type { GenerationHistory, HistoryRecordBase } from '../history'
import { waitForTask, type OnlineTask } from '../tasks'
import { taskProgress } from './taskProgress'

export interface GenerationRun<R> {
  // The submitted task's record goes into the history; from now on the run can
  // be moved to the background.
  attach(record: R): void
  // Follows the task, showing its progress (runningText when the task gives no
  // text); null when the run no longer shows on the page.
  follow(taskId: string, runningText: (percent: number) => string): Promise<OnlineTask | null>
}

export function useGenerationRun<R extends HistoryRecordBase>(history: GenerationHistory<R>) {
  const running = ref(false)
  const attached = shallowRef<R | null>(null)
  const progress = ref(0)
  const progressText = ref('')

  let latest = 0
  const moved = new Set<number>()

  function reset(): void {
    running.value = false
    attached.value = null
    progress.value = 0
    progressText.value = ''
  }

  // Runs work as the page's new run, unless one is running. A failure of a run
  // still on display is shown with describe's message (and kept on its task's
  // record, which goes on on the server); any other run ends quietly.
  async function start(
    startText: string,
    work: (run: GenerationRun<R>) => Promise<void>,
    describe: (error: unknown) => string,
  ): Promise<void> {
    if (running.value) return
    const id = ++latest
    const shouldContinue = () => id === latest && !moved.has(id)
    running.value = true
    attached.value = null
    progress.value = 0
    progressText.value = startText
    const run: GenerationRun<R> = {
      attach(record) {
        history.upsert(record)
        attached.value = record
      },
      async follow(taskId, runningText) {
        const final = await waitForTask(
          taskId,
          (task) => {
            if (!shouldContinue()) return
            const { percent, text } = taskProgress(task)
            progress.value = percent
            progressText.value = text || runningText(percent)
            // the history card shows the same run: one progress for both
            const record = attached.value
            if (record) history.patch(record.id, { progress: percent, progressMessage: progressText.value } as Partial<R>)
          },
          { shouldContinue, intervalMs: 2000, maxAttempts: 210 },
        )
        return shouldContinue() ? final : null
      },
    }
    try {
      await work(run)
    } catch (error) {
      if (!shouldContinue()) return
      const message = describe(error)
      const record = attached.value
      if (record) {
        history.patch(record.id, { progressMessage: message } as Partial<R>)
        ElMessage.error(`${message}（任务仍在后台执行，可在历史记录查看进度）`)
      } else {
        ElMessage.error(message)
      }
    } finally {
      if (id === latest) reset()
    }
  }

  const canMoveToBackground = computed(() => running.value && attached.value !== null && !moved.has(latest))

  // Detaches the running task from the page; false when there is none to move.
  function moveToBackground(): boolean {
    const record = attached.value
    if (!running.value || !record || moved.has(latest)) return false
    moved.add(latest)
    const current = history.records.value.find((r) => r.id === record.id) ?? record
    history.upsert({
      ...current,
      progress: progress.value || current.progress || 1,
      progressMessage: progressText.value || current.progressMessage || '任务已转入后台生成...',
    })
    history.clearSelection()
    reset()
    ElMessage.success('已转入后台生成，可继续创建下一个任务')
    void history.refreshUnfinished()
    return true
  }

  return { running, progress, progressText, canMoveToBackground, start, moveToBackground }
}
