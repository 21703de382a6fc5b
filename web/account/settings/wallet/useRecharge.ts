// Online recharge by QR code: one order at a time, from creation through polling and
// the 900-second code lifetime to payment, expiry or failure.
import { computed, getCurrentScope, onScopeDispose, ref, shallowRef } from 'vue'
import QRCode from 'qrcode'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { apiRequest } from '@/core/api'
import { isRecord } from '@/core/record'
import { isLoggedIn, patchMemberSession, refreshMemberData } from '@/core/session'
import { failureText } from '../../failureText'
import { money } from '../format'
import { useCountdown } from '@/core/useCountdown'
import type { PayMethod, RechargeOrder, Tier } from './rechargeRules'

export const ORDER_LIFETIME_SECONDS = 900
export const ORDER_POLL_MS = 3000
export const AGREEMENT_NEEDED = '请先阅读并同意《在线充值付款协议》后再充值'

export interface Notice {
  tone: 'success' | 'error' | 'warning'
  title: string
  message: string
  detail?: string
  button?: string
  onClose?: () => void
}

interface RechargeOptions {
  openAgreement: () => void
  // after a payment: the ledger; for subscription orders also the plans
  onPaid: (order: RechargeOrder) => void
}

// Drawn as SVG: sharp at any zoom and needs no canvas.
export async function renderQr(codeUrl: unknown): Promise<string> {
  const text = typeof codeUrl === 'string' ? codeUrl.trim() : ''
  if (!text) return ''
  try {
    const svg = await QRCode.toString(text, { type: 'svg', width: 280, margin: 1, color: { dark: '#111827', light: '#ffffff' } })
    return `data:image/svg+xml;base64,${btoa(svg)}`
  } catch {
    return ''
  }
}

export function useRecharge(options: RechargeOptions) {
  const selected = ref<Tier | null>(null)
  const method = ref<PayMethod>('wechat')
  const agreed = ref(false)
  const agreementFlagged = ref(false)
  // A tier chosen before the agreement was ticked: agreeing goes on with it.
  let waitingTier: Tier | null = null
  const order = ref<RechargeOrder | null>(null)
  const qrImage = ref('')
  const creating = ref(false)
  const refreshing = ref(false)
  const confirming = ref(false)
  const timedOut = ref(false)
  const notice = shallowRef<Notice | null>(null)
  const countdown = useCountdown(() => timeOut())

  let pollTimer: ReturnType<typeof setInterval> | undefined
  let deadline = 0
  let polling = false
  // Bumped whenever the current order is replaced or dropped; late answers are ignored.
  let generation = 0
  const settled = new Set<string>()

  const pending = computed(() => order.value?.status === 'pending')
  const paid = computed(() => order.value?.status === 'paid')

  function stopTimers() {
    if (pollTimer !== undefined) clearInterval(pollTimer)
    pollTimer = undefined
    countdown.stop()
    deadline = 0
  }

  // The current order goes; answers still under way for it are ignored.
  function drop() {
    generation++
    stopTimers()
    waitingTier = null
    selected.value = null
    order.value = null
    qrImage.value = ''
  }

  function expired(): boolean {
    return deadline > 0 && Date.now() >= deadline
  }

  function needAgreement(): boolean {
    if (agreed.value) return false
    agreementFlagged.value = true
    ElMessage.warning(AGREEMENT_NEEDED)
    options.openAgreement()
    return true
  }

  function tick(value: boolean) {
    agreed.value = value
    if (!value) return
    agreementFlagged.value = false
    const tier = waitingTier
    waitingTier = null
    if (tier) chooseTier(tier)
  }

  function chooseTier(tier: Tier) {
    if (creating.value) return
    if (needAgreement()) {
      waitingTier = tier
      return
    }
    if (selected.value?.payAmount === tier.payAmount && pending.value && qrImage.value) return
    selected.value = tier
    void createOrder()
  }

  function chooseMethod(next: PayMethod) {
    if (creating.value || next === method.value) return
    method.value = next
    if (selected.value && !needAgreement()) void createOrder()
  }

  async function createOrder(): Promise<void> {
    const tier = selected.value
    if (!isLoggedIn() || !tier || needAgreement()) return
    const mine = ++generation
    stopTimers()
    timedOut.value = false
    qrImage.value = ''
    order.value = null
    const payMethod = method.value
    creating.value = true
    try {
      const created = (await apiRequest('/api/client/recharge/online/create', 'POST', {
        amount: tier.payAmount,
        payMethod,
      })) as RechargeOrder
      if (mine !== generation) return
      order.value = isRecord(created) ? created : {}
      qrImage.value = await renderQr(order.value.codeUrl)
      if (mine !== generation) return
      if (order.value.status === 'paid') {
        await refreshMemberData().catch(() => undefined)
        if (mine === generation) succeed(order.value)
        return
      }
      // the countdown first: at the same instant its last tick wins over a poll
      deadline = Date.now() + ORDER_LIFETIME_SECONDS * 1000
      countdown.start(ORDER_LIFETIME_SECONDS)
      pollTimer = setInterval(() => void poll(), ORDER_POLL_MS)
    } catch (error) {
      if (mine !== generation) return
      selected.value = null
      order.value = null
      if (payMethod === 'alipay') method.value = 'wechat'
      notice.value = {
        tone: 'error',
        title: '生成付款码失败',
        message: failureText(error, '暂时无法创建充值订单，请稍后重试。'),
        detail: payMethod === 'alipay' ? '支付宝通道接入中，请先选择微信支付。' : '',
      }
    } finally {
      if (mine === generation) creating.value = false
    }
  }

  async function poll() {
    if (!pending.value || polling) return
    if (expired() || countdown.seconds.value <= 0) {
      timeOut()
      return
    }
    polling = true
    try {
      await refreshOrder(false)
    } finally {
      polling = false
    }
  }

  async function refreshOrder(visible = true): Promise<void> {
    const current = order.value
    if (!current?.orderNo) return
    if (pending.value && (expired() || countdown.seconds.value <= 0)) {
      timeOut()
      return
    }
    const mine = generation
    if (visible) refreshing.value = true
    try {
      const answer = (await apiRequest(
        `/api/client/recharge/orders/${encodeURIComponent(current.orderNo)}`,
        'GET',
      )) as RechargeOrder
      if (mine !== generation || !isRecord(answer)) return
      if (answer.status === 'paid') {
        await refreshMemberData().catch(() => undefined)
        if (mine === generation) succeed({ ...current, ...answer })
        return
      }
      order.value = { ...current, ...answer }
      qrImage.value = await renderQr(answer.codeUrl)
      if (visible) ElMessage.info('订单尚未支付')
    } catch (error) {
      if (!visible || mine !== generation) return
      notice.value = {
        tone: 'error',
        title: '查询订单失败',
        message: failureText(error, '暂时无法获取订单状态，请稍后重试。'),
      }
    } finally {
      if (visible) refreshing.value = false
    }
  }

  function timeOut() {
    const orderNo = order.value?.orderNo ?? ''
    if (timedOut.value || (orderNo && settled.has(orderNo))) return
    if (orderNo) settled.add(orderNo)
    drop()
    timedOut.value = true
    notice.value = {
      tone: 'warning',
      title: '付款码已过期',
      message: '请重新选择充值金额后再扫码支付。',
      detail: orderNo ? `原订单 ${orderNo}` : '',
      onClose: () => (timedOut.value = false),
    }
  }

  function succeed(done: RechargeOrder) {
    const orderNo = done.orderNo ?? ''
    if (orderNo && settled.has(orderNo)) return
    if (orderNo) settled.add(orderNo)
    stopTimers()
    qrImage.value = ''
    timedOut.value = false
    order.value = { ...done, status: 'paid' }
    const subscription = done.bizType === 'subscription'
    notice.value = {
      tone: 'success',
      title: subscription ? '订阅已生效' : '支付成功',
      message: subscription
        ? '套餐订阅已生效，订阅期内仅消耗套餐额度。'
        : `实付 ¥${money(done.payAmount)}，到账 ¥${money(done.totalAmount)}，余额已同步。`,
      detail: `订单号 ${orderNo}`,
      button: '好的',
    }
    options.onPaid(order.value)
  }

  async function confirmDemo(): Promise<void> {
    const current = order.value
    if (!current?.orderNo || !current.demoMode || !pending.value || confirming.value) return
    const mine = generation
    confirming.value = true
    try {
      const answer = (await apiRequest(
        `/api/client/recharge/online/confirm-demo/${encodeURIComponent(current.orderNo)}`,
        'POST',
      )) as { order?: RechargeOrder; quota?: unknown }
      if (mine !== generation) return
      if (isRecord(answer?.quota)) patchMemberSession({ quota: answer.quota })
      succeed({ ...current, ...(isRecord(answer?.order) ? answer.order : {}) })
    } catch (error) {
      if (mine !== generation) return
      notice.value = {
        tone: 'error',
        title: '确认支付失败',
        message: failureText(error, '演示支付未能完成，请重试。'),
      }
    } finally {
      confirming.value = false
    }
  }

  function closeNotice() {
    const closing = notice.value
    notice.value = null
    closing?.onClose?.()
  }

  // Leaving the tab, the page or the session: the order and its timers go.
  function reset() {
    drop()
    creating.value = false
    refreshing.value = false
  }

  if (getCurrentScope()) onScopeDispose(reset)

  return {
    selected,
    method,
    agreed,
    agreementFlagged,
    order,
    qrImage,
    creating,
    refreshing,
    confirming,
    timedOut,
    notice,
    seconds: countdown.seconds,
    pending,
    paid,
    tick,
    chooseTier,
    chooseMethod,
    createOrder,
    refreshOrder,
    confirmDemo,
    closeNotice,
    reset,
  }
}
