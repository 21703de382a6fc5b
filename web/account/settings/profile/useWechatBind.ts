// Binding the WeChat service account from the profile: a code, its status polled every
// 1800 ms until it is confirmed, expired or taken by another account.
import { getCurrentScope, onScopeDispose, ref, watch } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { apiRequest } from '@/core/api'
import { isRecord } from '@/core/record'
import { memberSession, refreshMemberData } from '@/core/session'
import { failureText } from '../../login/loginPolicy'
import { qrImageSource } from '../../login/qrImage'

export const BIND_POLL_MS = 1800
export const BIND_IDLE_STATUS = '等待生成绑定二维码'

interface BindRecord {
  ticket?: string
  qrUrl?: string
  status?: string
  result?: { status?: string; message?: string; bound?: boolean } | null
}

export function useWechatBind(onBound: () => void) {
  const record = ref<BindRecord | null>(null)
  const qrImage = ref('')
  const status = ref(BIND_IDLE_STATUS)
  const creating = ref(false)
  let timer: ReturnType<typeof setInterval> | undefined
  let polling = false
  let generation = 0

  function stopPolling() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  // Closing the dialog or the session ending: the code is forgotten.
  function forget() {
    generation++
    stopPolling()
    record.value = null
    qrImage.value = ''
    creating.value = false
    status.value = BIND_IDLE_STATUS
  }

  async function makeCode(): Promise<void> {
    if (creating.value) return
    stopPolling()
    const mine = ++generation
    status.value = '正在生成绑定二维码'
    creating.value = true
    try {
      const created = await apiRequest('/api/client/account/wechat-mp/bind/create', 'POST')
      if (mine !== generation) return
      record.value = isRecord(created) ? (created as BindRecord) : {}
      qrImage.value = await qrImageSource(record.value.qrUrl ?? '').catch(() => '')
      if (mine !== generation) return
      status.value = '等待微信扫码'
      creating.value = false
      void poll()
      timer = setInterval(() => void poll(), BIND_POLL_MS)
    } catch (error) {
      if (mine !== generation) return
      status.value = failureText(error, '绑定二维码生成失败')
      ElMessage.error(status.value)
    } finally {
      if (mine === generation) creating.value = false
    }
  }

  async function poll(): Promise<void> {
    const ticket = record.value?.ticket
    if (!ticket || creating.value || polling) return
    const mine = generation
    polling = true
    try {
      const answer = await apiRequest('/api/client/account/wechat-mp/bind/status', 'GET', { ticket })
      if (mine !== generation) return
      const next: BindRecord = { ...record.value, ...(isRecord(answer) ? answer : {}) }
      record.value = next
      const result = next.result ?? null
      // a conflict may come inside any status
      if (next.status === 'conflict' || result?.status === 'conflict') {
        stopPolling()
        status.value = result?.message || '该微信已绑定其他账号'
      } else if (next.status === 'pending') {
        status.value = '等待微信扫码确认'
      } else if (next.status === 'expired') {
        stopPolling()
        status.value = '二维码已过期，请刷新'
      } else if (next.status === 'confirmed' && result?.bound === true) {
        forget()
        status.value = '微信服务号绑定成功'
        ElMessage.success('微信服务号绑定成功')
        onBound()
        void refreshMemberData().catch(() => undefined)
      }
    } catch (error) {
      if (mine !== generation) return
      stopPolling()
      status.value = failureText(error, '绑定状态获取失败')
    } finally {
      polling = false
    }
  }

  watch(
    () => memberSession.value?.token,
    () => forget(),
  )
  if (getCurrentScope()) onScopeDispose(forget)

  return { record, qrImage, status, creating, makeCode, forget }
}
