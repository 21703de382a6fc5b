// Binding the WeChat service account: make a code, then poll its status every 1800 ms.
// Shared by the binding prompt and the account centre; the poll ends with its owner.
import { onScopeDispose, ref } from 'vue'
import { apiRequest } from '../api'
import { isRecord } from '../record'

export interface BindingResult {
  status?: string
  message?: string
  bound?: boolean
}

export interface BindingRecord {
  ticket: string
  qrUrl: string
  status: string
  result?: BindingResult
}

export const BIND_POLL_MS = 1800
export const BIND_IDLE_STATUS = '等待生成绑定二维码'

function message(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}

function asRecord(value: unknown): BindingRecord | null {
  if (!isRecord(value) || typeof value.ticket !== 'string' || !value.ticket) return null
  return {
    ticket: value.ticket,
    qrUrl: typeof value.qrUrl === 'string' ? value.qrUrl : '',
    status: typeof value.status === 'string' ? value.status : '',
    result: isRecord(value.result) ? (value.result as BindingResult) : undefined,
  }
}

export function useWechatMpBinding(hooks: { onBound?: () => void; onError?: (message: string) => void } = {}) {
  const record = ref<BindingRecord | null>(null)
  const statusText = ref(BIND_IDLE_STATUS)
  const creating = ref(false)
  let timer: ReturnType<typeof setInterval> | null = null
  let polling = false

  function stopPolling() {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  async function poll() {
    if (!record.value || creating.value || polling) return
    polling = true
    try {
      const answer = asRecord(await apiRequest('/api/client/account/wechat-mp/bind/status', 'GET', { ticket: record.value.ticket }))
      if (timer === null || !answer) return
      record.value = answer
      const result = answer.result ?? {}
      if (answer.status === 'pending') {
        statusText.value = '等待微信扫码确认'
      } else if (answer.status === 'expired') {
        stopPolling()
        statusText.value = '二维码已过期，请刷新'
      } else if (answer.status === 'conflict' || result.status === 'conflict') {
        stopPolling()
        statusText.value = result.message || '该微信已绑定其他账号'
      } else if (answer.status === 'confirmed' && result.bound === true) {
        stopPolling()
        record.value = null
        statusText.value = '微信服务号绑定成功'
        hooks.onBound?.()
      }
    } catch (error) {
      stopPolling()
      statusText.value = message(error, '绑定状态获取失败')
    } finally {
      polling = false
    }
  }

  function startPolling() {
    stopPolling()
    timer = setInterval(() => void poll(), BIND_POLL_MS)
    void poll()
  }

  async function makeCode() {
    stopPolling()
    creating.value = true
    statusText.value = '正在生成绑定二维码'
    try {
      const answer = asRecord(await apiRequest('/api/client/account/wechat-mp/bind/create', 'POST'))
      if (!answer) throw new Error('绑定二维码生成失败')
      record.value = answer
      statusText.value = '等待微信扫码'
      creating.value = false
      startPolling()
    } catch (error) {
      statusText.value = message(error, '绑定二维码生成失败')
      hooks.onError?.(statusText.value)
    } finally {
      creating.value = false
    }
  }

  // Stops polling and forgets the code.
  function reset() {
    stopPolling()
    record.value = null
    statusText.value = BIND_IDLE_STATUS
  }

  onScopeDispose(stopPolling)
  return { record, statusText, creating, makeCode, stopPolling, reset }
}
