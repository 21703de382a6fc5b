// Binding the WeChat service account: make a code, then poll its status every 1800 ms.
// Shared by the binding prompt and the account centre; the poll ends with its owner.
import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { apiRequest } from '../../platform'
import { qrImageSource } from '../../qrImage'
import { isRecord } from '../../record'

export interface BindingResult {
  status?: string
  message?: string
  bound?: boolean
}

export interface BindingRecord {
  ticket?: string
  qrUrl?: string
  status?: string
  result?: BindingResult | null
}

export const BIND_POLL_MS = 1800
export const BIND_IDLE_STATUS = '等待生成绑定二维码'

function message(error: unknown, fallback: string): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : ''
  return text.trim() || fallback
}

export function useWechatMpBinding(hooks: { onBound?: () => void; onError?: (message: string) => void } = {}) {
  const record = ref<BindingRecord | null>(null)
  const qrImage = ref('')
  const statusText = ref(BIND_IDLE_STATUS)
  const creating = ref(false)
  let timer: ReturnType<typeof setInterval> | undefined
  let polling = false
  // Bumped whenever the code is dropped or replaced: a late answer for an older code is ignored.
  let generation = 0

  function stopPolling() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  // Stops polling and forgets the code.
  function reset() {
    generation++
    stopPolling()
    record.value = null
    qrImage.value = ''
    creating.value = false
    statusText.value = BIND_IDLE_STATUS
  }

  async function poll() {
    const ticket = record.value?.ticket
    if (!ticket || creating.value || polling) return
    const mine = generation
    polling = true
    try {
      const answer = await apiRequest('/api/client/account/wechat-mp/bind/status', 'GET', { ticket })
      if (mine !== generation) return
      const next: BindingRecord = { ...record.value, ...(isRecord(answer) ? answer : {}) }
      record.value = next
      const result = next.result ?? null
      // a conflict may come inside any status
      if (next.status === 'conflict' || result?.status === 'conflict') {
        stopPolling()
        statusText.value = result?.message || '该微信已绑定其他账号'
      } else if (next.status === 'pending') {
        statusText.value = '等待微信扫码确认'
      } else if (next.status === 'expired') {
        stopPolling()
        statusText.value = '二维码已过期，请刷新'
      } else if (next.status === 'confirmed' && result?.bound === true) {
        reset()
        statusText.value = '微信服务号绑定成功'
        hooks.onBound?.()
      }
    } catch (error) {
      if (mine !== generation) return
      stopPolling()
      statusText.value = message(error, '绑定状态获取失败')
    } finally {
      polling = false
    }
  }

  async function makeCode() {
    if (creating.value) return
    stopPolling()
    const mine = ++generation
    statusText.value = '正在生成绑定二维码'
    creating.value = true
    try {
      const created = await apiRequest('/api/client/account/wechat-mp/bind/create', 'POST')
      if (mine !== generation) return
      record.value = isRecord(created) ? (created as BindingRecord) : {}
      // the address itself when it is a picture, else drawn here
      qrImage.value = await qrImageSource(record.value.qrUrl ?? '').catch(() => '')
      if (mine !== generation) return
      statusText.value = '等待微信扫码'
      creating.value = false
      void poll()
      timer = setInterval(() => void poll(), BIND_POLL_MS)
    } catch (error) {
      if (mine !== generation) return
      statusText.value = message(error, '绑定二维码生成失败')
      hooks.onError?.(statusText.value)
    } finally {
      if (mine === generation) creating.value = false
    }
  }

  if (getCurrentScope()) onScopeDispose(reset)
  return { record, qrImage, statusText, creating, makeCode, stopPolling, reset }
}
