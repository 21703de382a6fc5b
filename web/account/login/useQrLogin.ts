// WeChat QR sign-in: making the code, its on-screen lifetime with automatic
// renewals, and polling its status until the scan is settled.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'
import { loginWithSession } from '@/core/session'
import { useCountdown } from '@/core/useCountdown'
import { failureText } from '../failureText'

export const QR_LIFETIME_SECONDS = 300
export const QR_POLL_MS = 1800
// A status request that takes longer has failed (a stalled connection never ends on its own).
export const QR_STATUS_TIMEOUT_MS = 10_000
export const QR_STATUS_FAILED = '扫码状态获取失败'
export const MAX_AUTO_RENEWALS = 3
export const QR_LOCKED_STATUS = '二维码已失效，请点击下方按钮手动刷新'
export const QR_WAITING_STATUS = '等待微信扫码'

export interface QrLoginResult {
  status?: string
  message?: string
  action?: string
  token?: string
  profile?: unknown
  quota?: unknown
}

export interface QrLoginRecord {
  ticket: string
  qrUrl: string
  status?: string
  result?: QrLoginResult | null
}

export type AccountStep = 'choose' | 'bind' | 'register'
export type AccountMode = 'bind' | 'register'
// manual: the member asked (resets renewals and the account choice); auto: a renewal;
// plain: page start or the agreement ticked again.
export type MakeKind = 'manual' | 'auto' | 'plain'

interface QrLoginOptions {
  // A bind or registration request is running: polls wait.
  busy: Ref<boolean>
  // Aborted once the member is signed in by any flow or the page is gone:
  // from then on nothing of the QR sign-in runs or lands.
  signal: AbortSignal
  onNeedBind: () => void
  onSignedIn: () => void
}

export function useQrLogin(options: QrLoginOptions) {
  const agreed = ref(true)
  const record = ref<QrLoginRecord | null>(null)
  const status = ref('等待生成二维码')
  const lifetime = useCountdown(() => renewAutomatically())
  const countdown = lifetime.seconds
  const autoRenewals = ref(0)
  const locked = ref(false)
  const creating = ref(false)
  const awaitingAccount = ref(false)
  const step = ref<AccountStep>('choose')
  const mode = ref<AccountMode>('bind')

  let pollTimer: ReturnType<typeof setInterval> | undefined
  // The status request under way, if any: one at a time, and aborted with its code.
  let inFlight: { abort: () => void } | null = null
  // Bumped whenever the held code changes; answers for an older one are dropped.
  let generation = 0

  function stopPolling() {
    if (pollTimer !== undefined) clearInterval(pollTimer)
    pollTimer = undefined
  }

  const stopCountdown = lifetime.stop

  // Stops the current code's timers; its request still under way is dropped,
  // so it cannot hold up the polls of the next code.
  function retire() {
    stopPolling()
    stopCountdown()
    inFlight?.abort()
    inFlight = null
    generation++
  }

  function startCountdown() {
    stopCountdown()
    if (awaitingAccount.value || locked.value) return
    lifetime.start(QR_LIFETIME_SECONDS)
  }

  function startPolling() {
    stopPolling()
    void poll()
    pollTimer = setInterval(() => void poll(), QR_POLL_MS)
  }

  function renewAutomatically() {
    if (creating.value || awaitingAccount.value || locked.value) return
    if (autoRenewals.value >= MAX_AUTO_RENEWALS) {
      retire()
      record.value = null
      locked.value = true
      status.value = QR_LOCKED_STATUS
      return
    }
    autoRenewals.value += 1
    void makeCode('auto')
  }

  async function makeCode(kind: MakeKind = 'manual'): Promise<void> {
    if (!agreed.value || options.signal.aborted) return
    if (kind === 'manual') {
      autoRenewals.value = 0
      locked.value = false
    } else if (kind === 'auto' && locked.value) {
      return
    }
    retire()
    awaitingAccount.value = false
    if (kind === 'manual') {
      mode.value = 'bind'
      step.value = 'choose'
    }
    const mine = generation
    status.value = '正在生成二维码'
    creating.value = true
    try {
      const created = (await apiRequest('/api/client/auth/wechat-mp/qr-login/create', 'POST', undefined, {
        signal: options.signal,
      })) as QrLoginRecord
      if (mine !== generation) return
      creating.value = false
      record.value = created
      status.value = QR_WAITING_STATUS
      startCountdown()
      startPolling()
    } catch (error) {
      if (mine !== generation || options.signal.aborted) return
      record.value = null
      status.value = failureText(error, '二维码生成失败')
      ElMessage.error(status.value)
    } finally {
      if (mine === generation) creating.value = false
    }
  }

  async function poll(): Promise<void> {
    const ticket = record.value?.ticket
    if (!ticket || creating.value || options.busy.value || inFlight || options.signal.aborted) return
    const mine = generation
    const request = new AbortController()
    const timeout = setTimeout(() => request.abort(), QR_STATUS_TIMEOUT_MS)
    const handle = {
      abort: () => {
        clearTimeout(timeout)
        request.abort()
      },
    }
    inFlight = handle
    try {
      const answer = await apiRequest('/api/client/auth/wechat-mp/qr-login/status', 'GET', { ticket }, {
        signal: request.signal,
      })
      if (mine !== generation || pollTimer === undefined) return
      // An empty answer says nothing about the scan: a failed status read.
      if (!isRecord(answer)) throw new Error('')
      record.value = { ...record.value!, ...(answer as Partial<QrLoginRecord>) }
      settle(answer as Partial<QrLoginRecord>)
    } catch (error) {
      if (mine !== generation || pollTimer === undefined || options.signal.aborted) return
      stopPolling()
      // A timed-out request has only the web view's English abort text.
      status.value = request.signal.aborted ? QR_STATUS_FAILED : failureText(error, QR_STATUS_FAILED)
    } finally {
      clearTimeout(timeout)
      if (inFlight === handle) inFlight = null
    }
  }

  function settle(answer: Partial<QrLoginRecord>) {
    const result = isRecord(answer.result) ? (answer.result as QrLoginResult) : null
    if (answer.status === 'expired') {
      stopPolling()
      stopCountdown()
      awaitingAccount.value = false
      renewAutomatically()
    } else if (answer.status === 'conflict' || result?.status === 'conflict') {
      stopPolling()
      awaitingAccount.value = false
      status.value = result?.message || '该微信已绑定其他账号'
    } else if (result?.action === 'need_bind') {
      stopPolling()
      stopCountdown()
      awaitingAccount.value = true
      status.value = '微信已扫码，请绑定或注册账号'
      step.value = mode.value === 'register' ? 'register' : 'choose'
      options.onNeedBind()
    } else if (answer.status === 'confirmed' && result?.token) {
      retire()
      if (options.signal.aborted) return
      loginWithSession(result)
      ElMessage.success('微信登录成功')
      options.onSignedIn()
    } else if (answer.status === 'pending') {
      status.value = QR_WAITING_STATUS
    }
  }

  // Unticking drops the code; ticking again makes a new one.
  watch(agreed, (now) => {
    if (now) {
      void makeCode('plain')
      return
    }
    if (awaitingAccount.value) return
    retire()
    creating.value = false
    record.value = null
    locked.value = false
    status.value = QR_WAITING_STATUS
  })

  onBeforeUnmount(retire)
  options.signal.addEventListener('abort', retire, { once: true })

  return {
    busy: options.busy,
    agreed,
    record,
    status,
    countdown,
    autoRenewals,
    locked,
    creating,
    awaitingAccount,
    step,
    mode,
    makeCode,
  }
}

export type QrLogin = ReturnType<typeof useQrLogin>
