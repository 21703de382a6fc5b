// The balance ledger: visible loads with their messages, and a silent refresh every
// 30 seconds that never runs over a visible one.
import { computed, getCurrentScope, onScopeDispose, ref, shallowRef } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'
import { failureText } from '../../failureText'
import { ledgerKind, type LedgerEntry, type LedgerFilter } from './ledgerRules'

export const LEDGER_REFRESH_MS = 30000

export function useLedger() {
  const entries = shallowRef<LedgerEntry[]>([])
  const loading = ref(false)
  const filter = ref<LedgerFilter>('all')
  let timer: ReturnType<typeof setInterval> | undefined
  let silentRunning = false

  const shown = computed(() =>
    filter.value === 'all' ? entries.value : entries.value.filter((e) => ledgerKind(e) === filter.value),
  )

  async function load(visible = true): Promise<void> {
    if (!visible && (loading.value || silentRunning)) return
    if (visible) loading.value = true
    else silentRunning = true
    try {
      const answer = await apiRequest('/api/client/billing/records', 'GET')
      entries.value = Array.isArray(answer) ? (answer.filter(isRecord) as LedgerEntry[]) : []
    } catch (error) {
      if (visible) ElMessage.error(failureText(error, '流水加载失败'))
    } finally {
      if (visible) loading.value = false
      else silentRunning = false
    }
  }

  function stopRefresh() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  function startRefresh() {
    stopRefresh()
    timer = setInterval(() => void load(false), LEDGER_REFRESH_MS)
  }

  function clear() {
    stopRefresh()
    entries.value = []
  }

  if (getCurrentScope()) onScopeDispose(stopRefresh)

  return { entries, shown, loading, filter, load, startRefresh, stopRefresh, clear }
}
