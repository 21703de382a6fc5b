// Subscription plans paid from the balance: plans and the current subscription, the
// quote of the selected plan, purchase and cancellation.
import { computed, ref, shallowRef, watch } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import 'element-plus/es/components/message-box/style/css'
import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'
import { memberSession, patchMemberSession, refreshMemberData } from '@/core/session'
import { failureText } from '../../failureText'
import {
  balanceShort,
  dueAmount,
  pickPlan,
  purchaseDoneText,
  type CurrentSubscription,
  type Plan,
  type Quote,
} from './subscriptionRules'

export const CANCEL_CONFIRM = '退订后将立即回到 VIP 分组并使用账户余额消费，当前套餐剩余有效期不再保留。确认退订？'

function sessionSubscription(): CurrentSubscription | null {
  const sub = memberSession.value?.quota?.subscription
  return isRecord(sub) ? (sub as CurrentSubscription) : null
}

// `busy`: a recharge order is being created; plans are not switched meanwhile.
// `changed`: the balance moved (the ledger is reloaded).
export function useSubscription(busy: () => boolean, changed: () => void) {
  const plans = shallowRef<Plan[]>([])
  const current = shallowRef<CurrentSubscription | null>(sessionSubscription())
  const selectedCode = ref('')
  const quote = shallowRef<Quote | null>(null)
  const loading = ref(false)
  const buying = ref(false)
  const cancelling = ref(false)
  let quoteGeneration = 0
  let loadGeneration = 0

  watch(
    () => memberSession.value?.quota,
    () => (current.value = sessionSubscription()),
  )

  const selectedPlan = computed(() => plans.value.find((p) => p.planCode === selectedCode.value) ?? null)
  const due = computed(() => dueAmount(selectedPlan.value, quote.value))
  const short = computed(() => balanceShort(due.value, memberSession.value?.quota?.cashBalance))
  const buyDisabled = computed(
    () => !selectedPlan.value || quote.value?.action === 'downgrade' || !(due.value > 0) || short.value,
  )

  async function fetchQuote(code: string): Promise<void> {
    const mine = ++quoteGeneration
    quote.value = null
    if (!code) return
    try {
      const answer = await apiRequest(`/api/client/subscription/quote?planCode=${encodeURIComponent(code)}`, 'GET')
      if (mine === quoteGeneration) quote.value = isRecord(answer) ? (answer as Quote) : null
    } catch {
      if (mine === quoteGeneration) quote.value = null
    }
  }

  async function load(visible = false): Promise<void> {
    const mine = ++loadGeneration
    current.value = sessionSubscription() ?? current.value
    if (visible) loading.value = true
    try {
      const [plansAnswer, currentAnswer] = await Promise.all([
        apiRequest('/api/client/account/subscription/plans', 'GET'),
        apiRequest('/api/client/account/subscription/current', 'GET'),
      ])
      if (mine !== loadGeneration) return
      plans.value = Array.isArray(plansAnswer)
        ? (plansAnswer.filter((p) => isRecord(p) && typeof p.planCode === 'string') as Plan[])
        : []
      current.value = isRecord(currentAnswer) ? (currentAnswer as CurrentSubscription) : null
      selectedCode.value = pickPlan(plans.value, selectedCode.value)
      await fetchQuote(selectedCode.value)
    } catch (error) {
      if (visible && mine === loadGeneration) ElMessage.error(failureText(error, '套餐订阅加载失败'))
    } finally {
      if (mine === loadGeneration) loading.value = false
    }
  }

  function select(code: string) {
    if (buying.value || busy()) return
    selectedCode.value = code
    void fetchQuote(code)
  }

  async function buy(): Promise<void> {
    const plan = selectedPlan.value
    if (!plan || buyDisabled.value || buying.value) return
    const acted = quote.value
    const paid = due.value
    buying.value = true
    try {
      const quota = await apiRequest('/api/client/subscription/purchase', 'POST', { period: plan.planCode })
      if (isRecord(quota)) patchMemberSession({ quota })
      void load(false)
      // the profile names the plan (the balance card shows it)
      void refreshMemberData().catch(() => undefined)
      ElMessage.success(purchaseDoneText(plan, acted, paid))
      changed()
    } catch (error) {
      ElMessage.error(failureText(error, '订阅购买失败'))
    } finally {
      buying.value = false
    }
  }

  async function cancel(): Promise<void> {
    if (cancelling.value) return
    try {
      await ElMessageBox.confirm(CANCEL_CONFIRM, '确认退订', {
        confirmButtonText: '确认退订',
        cancelButtonText: '取消',
        type: 'warning',
      })
    } catch {
      return
    }
    cancelling.value = true
    try {
      const quota = await apiRequest('/api/client/subscription/cancel', 'POST')
      if (isRecord(quota)) patchMemberSession({ quota })
      void load(false)
      void refreshMemberData().catch(() => undefined)
      ElMessage.success('已退订，账户已恢复为余额消费')
      changed()
    } catch (error) {
      ElMessage.error(failureText(error, '退订失败'))
    } finally {
      cancelling.value = false
    }
  }

  return { plans, current, selectedCode, selectedPlan, quote, due, short, buyDisabled, loading, buying, cancelling, load, select, buy, cancel }
}
