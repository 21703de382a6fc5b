// One page's generation history: the stored list merged with the server's task
// list, a background refresh of unfinished tasks, and the per-record actions.
import { computed, onBeforeUnmount, ref, type Ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import 'element-plus/es/components/message-box/style/css'
import { syncQuota } from '@/core/overlays/balance'
import { memberToken } from '@/core/session'
import { errorMessage } from '@/core/platform'
import { memberKey, storageMember, writeStoredJson } from '@/core/storage'
import { getOnlineTask, type OnlineTask } from '../tasks'
import { deleteClientTask, listClientTasks } from './api'
import { readHistory, type HistoryKind } from './kinds'
import { HISTORY_LIMIT, canRefresh, isUnfinished, mergeHistory, textOf, type HistoryRecordBase } from './records'

export const HISTORY_REFRESH_MS = 10_000

export type TaskOutcome = 'success' | 'failed' | 'pending'

// How the page shows the selected record's result.
export interface HistoryDisplay<R> {
  showResult(record: R): void
  // the shown result is cleared; message is the error to show, if any
  clearResult(message?: string): void
}

function percent(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : undefined
}

function progressOf(task: OnlineTask, record: HistoryRecordBase): number {
  return percent(task.progress) ?? percent(record.progress) ?? 0
}

// One list per kind and member for the whole front end, so that a run which
// ends after its page is gone writes into the list the member sees now, never
// an older copy.
const lists = new Map<string, Ref<unknown[]>>()

function sharedList<R extends HistoryRecordBase>(kind: HistoryKind<R>, owner: string): Ref<R[]> {
  const key = `${kind.storageKey}:${owner}`
  let list = lists.get(key)
  if (!list) lists.set(key, (list = ref([])))
  return list as Ref<R[]>
}

export function useGenerationHistory<R extends HistoryRecordBase>(kind: HistoryKind<R>, display: HistoryDisplay<R>) {
  // an answer that arrives after a change of member still goes to the list it belongs to
  const owner = storageMember.value
  const records = sharedList(kind, owner)
  records.value = readHistory(kind, owner)
  const selectedId = ref('')
  const refreshingId = ref('')
  const deletingId = ref('')
  const loading = ref(false)
  const selected = computed(() => records.value.find((r) => r.id === selectedId.value) ?? null)

  let timer: ReturnType<typeof setInterval> | null = null
  let passRunning = false
  let disposed = false

  function save(): void {
    writeStoredJson(memberKey(kind.storageKey, owner), records.value.slice(0, HISTORY_LIMIT))
  }

  function upsert(record: R): void {
    const index = records.value.findIndex((r) => r.id === record.id)
    if (index === -1) records.value = [record, ...records.value]
    else records.value = records.value.map((r, i) => (i === index ? record : r))
    save()
  }

  function patch(id: string, changes: Partial<R>): R | null {
    let patched: R | null = null
    records.value = records.value.map((r) => (r.id === id ? (patched = { ...r, ...changes }) : r))
    if (patched) save()
    return patched
  }

  function select(record: R | null): void {
    selectedId.value = record?.id ?? ''
  }

  function clearSelection(): void {
    selectedId.value = ''
    display.clearResult()
  }

  function applyTaskToRecord(record: R, task: OnlineTask): TaskOutcome {
    const progress = progressOf(task, record)
    const progressMessage = textOf(task.progressMessage) || record.progressMessage || kind.words.running
    const shown = () => selectedId.value === record.id
    if (task.status === 'success') {
      const result = kind.resultOf(task)
      if (result) {
        const done = patch(record.id, {
          ...result,
          status: 'success',
          progress: 100,
          progressMessage: kind.words.done,
          error: '',
        } as Partial<R>)
        if (done && shown()) display.showResult(done)
        void syncQuota()
        return 'success'
      }
      patch(record.id, {
        ...kind.emptyResult,
        status: 'failed',
        progress: 100,
        progressMessage: kind.words.emptyResult,
        error: kind.words.emptyResultError,
      } as Partial<R>)
      return 'failed'
    }
    if (task.status === 'failed') {
      const error = kind.failureError(task)
      patch(record.id, { status: 'failed', progress, progressMessage, error } as Partial<R>)
      if (shown()) display.clearResult(error)
      return 'failed'
    }
    patch(record.id, {
      status: task.status === 'pending' ? 'pending' : 'processing',
      progress,
      progressMessage,
    } as Partial<R>)
    return 'pending'
  }

  async function refreshUnfinished(): Promise<void> {
    if (passRunning) return
    passRunning = true
    try {
      const due = records.value.filter((r) => r.taskId && isUnfinished(r))
      for (const record of due) {
        if (disposed) return
        try {
          const task = await getOnlineTask(record.taskId!)
          // the member may have deleted or cleared it meanwhile
          const current = records.value.find((r) => r.id === record.id)
          if (current) applyTaskToRecord(current, task)
        } catch (error) {
          patch(record.id, { progressMessage: errorMessage(error, '任务状态查询失败，将继续重试') } as Partial<R>)
        }
      }
    } finally {
      passRunning = false
    }
  }

  function startRefresh(): void {
    stopRefresh()
    if (disposed) return
    timer = setInterval(() => void refreshUnfinished(), HISTORY_REFRESH_MS)
  }

  function stopRefresh(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  async function load(): Promise<void> {
    loading.value = true
    records.value = readHistory(kind, owner)
    try {
      if (memberToken()) {
        const items = await listClientTasks({ type: kind.taskType, size: HISTORY_LIMIT })
        const server = items.map((item) => kind.fromServer(item)).filter((r): r is R => r !== null)
        // read again: a run may have added its record while the list was on its way
        records.value = mergeHistory(readHistory(kind, owner), server)
        save()
      }
    } catch {
      // the local records stay as they are
    } finally {
      loading.value = false
    }
    if (disposed) return
    clearSelection()
    startRefresh()
    await refreshUnfinished()
  }

  async function refreshOne(record: R): Promise<void> {
    if (refreshingId.value || !record.taskId) return
    refreshingId.value = record.id
    try {
      const task = await getOnlineTask(record.taskId)
      const current = records.value.find((r) => r.id === record.id) ?? record
      const outcome = applyTaskToRecord(current, task)
      if (outcome === 'success') ElMessage.success('已获取生成结果')
      else if (outcome === 'failed') ElMessage.warning(textOf(task.error) || kind.words.noResultWarning)
      else ElMessage.info(`任务仍在生成中（${Math.round(percent(task.progress) ?? 0)}%）`)
    } catch (error) {
      ElMessage.error(errorMessage(error, '任务状态查询失败'))
    } finally {
      refreshingId.value = ''
    }
  }

  async function confirm(text: string, title: string): Promise<boolean> {
    try {
      await ElMessageBox.confirm(text, title, { type: 'warning' })
      return true
    } catch {
      return false
    }
  }

  async function deleteOne(record: R): Promise<void> {
    if (deletingId.value) return
    deletingId.value = record.id
    try {
      if (!(await confirm(kind.words.deleteConfirm, '删除记录'))) return
      if (record.taskId) await deleteClientTask(record.taskId)
      records.value = records.value.filter((r) => r.id !== record.id)
      if (selectedId.value === record.id) clearSelection()
      save()
      ElMessage.success('已删除')
    } catch (error) {
      ElMessage.error(errorMessage(error, '删除失败'))
    } finally {
      deletingId.value = ''
    }
  }

  async function clearAll(): Promise<void> {
    if (!records.value.length) return
    if (!(await confirm('确认清空本地列表显示？服务端记录仍会保留，重新进入页面后可再次加载。', '清空历史'))) return
    records.value = []
    clearSelection()
    save()
  }

  onBeforeUnmount(() => {
    disposed = true
    stopRefresh()
  })

  return {
    records,
    selected,
    selectedId,
    refreshingId,
    deletingId,
    loading,
    hasResult: kind.hasResult,
    canRefresh: (record: R) => canRefresh(record, kind.hasResult(record)),
    load,
    save,
    upsert,
    patch,
    select,
    clearSelection,
    applyTaskToRecord,
    refreshUnfinished,
    refreshOne,
    deleteOne,
    clearAll,
  }
}

export type GenerationHistory<R extends HistoryRecordBase> = ReturnType<typeof useGenerationHistory<R>>
