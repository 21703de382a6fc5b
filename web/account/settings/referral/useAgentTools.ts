// The lists of the referral panel: withdrawals, card tiers, recent cards and the agent's group for
// agents, the upline's group for members. A failed load counts as an empty list.
import { reactive, ref, shallowRef } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { apiRequest, apiUpload } from '@/core/platform'
import { isRecord } from '@/core/record'
import { memberSession, refreshMemberData } from '@/core/session'
import { failureText } from '../../failureText'
import {
  qrFileProblem,
  readCardTiers,
  readCards,
  readCommunity,
  readWithdrawals,
  uplineGroup,
  type AgentCard,
  type CardTier,
  type Withdrawal,
} from './referralRules'

export function useAgentTools(onPurchased: () => void) {
  const withdrawals = shallowRef<Withdrawal[]>([])
  const tiers = shallowRef<CardTier[]>([])
  const cards = shallowRef<AgentCard[]>([])
  const upline = shallowRef<ReturnType<typeof uplineGroup>>(null)
  const community = reactive({ qrUrl: '', name: '', desc: '', enabled: false, status: 'approved' })
  const buying = ref(false)
  const uploading = ref(false)
  const saving = ref(false)
  // answers for an earlier session are dropped
  let generation = 0

  async function fetchFor<T>(path: string, read: (answer: unknown) => T, empty: T, query?: Record<string, unknown>) {
    const token = memberSession.value?.token
    try {
      const answer = await apiRequest(path, 'GET', query)
      return { fresh: token === memberSession.value?.token, value: read(answer) }
    } catch {
      return { fresh: token === memberSession.value?.token, value: empty }
    }
  }

  async function loadWithdrawals() {
    const got = await fetchFor('/api/client/account/referral/withdrawals', readWithdrawals, [])
    if (got.fresh) withdrawals.value = got.value
  }

  async function loadCards() {
    const got = await fetchFor('/api/client/agent/cards', readCards, [], { page: 1, size: 10 })
    if (got.fresh) cards.value = got.value
  }

  async function loadTiers() {
    const got = await fetchFor('/api/client/agent/card-tiers', readCardTiers, [])
    if (got.fresh) tiers.value = got.value
  }

  async function loadCommunity() {
    const mine = generation
    const got = await fetchFor('/api/client/agent/community', (a) => readCommunity(a), null)
    if (got.fresh && mine === generation && got.value) Object.assign(community, got.value)
  }

  async function loadUpline() {
    const got = await fetchFor('/api/client/account/agent-community', uplineGroup, null)
    if (got.fresh) upline.value = got.value
  }

  function forget() {
    generation++
    withdrawals.value = []
    tiers.value = []
    cards.value = []
    upline.value = null
    Object.assign(community, { qrUrl: '', name: '', desc: '', enabled: false, status: 'approved' })
  }

  async function loadFor(agent: boolean): Promise<void> {
    if (agent) await Promise.all([loadWithdrawals(), loadTiers(), loadCards(), loadCommunity()])
    else await loadUpline()
  }

  async function purchase(tier: CardTier): Promise<void> {
    if (buying.value) return
    buying.value = true
    try {
      const answer = await apiRequest('/api/client/agent/cards/purchase', 'POST', { payAmount: tier.payAmount })
      const secret = isRecord(answer) && typeof answer.cardSecret === 'string' ? answer.cardSecret : ''
      ElMessage.success(`购码成功：${secret}`)
      void refreshMemberData().catch(() => undefined)
      onPurchased()
      await loadCards()
    } catch (error) {
      ElMessage.error(failureText(error, '购码失败'))
    } finally {
      buying.value = false
    }
  }

  async function uploadQr(file: File): Promise<void> {
    const problem = qrFileProblem(file)
    if (problem) {
      ElMessage.warning(problem)
      return
    }
    uploading.value = true
    try {
      const answer = await apiUpload('/api/client/media/upload', file, { category: 'agent-qr' })
      const url = isRecord(answer) && typeof answer.url === 'string' ? answer.url : ''
      if (!url) throw new Error('二维码上传失败')
      community.qrUrl = url
      ElMessage.success('二维码已上传')
    } catch (error) {
      ElMessage.error(failureText(error, '二维码上传失败'))
    } finally {
      uploading.value = false
    }
  }

  async function saveCommunity(): Promise<void> {
    if (saving.value) return
    saving.value = true
    try {
      const answer = await apiRequest('/api/client/agent/community', 'PUT', {
        qrUrl: community.qrUrl.trim(),
        name: community.name.trim(),
        desc: community.desc.trim(),
        enabled: community.enabled,
      })
      community.status = readCommunity(answer).status
      ElMessage.success('交流群信息已保存')
    } catch (error) {
      ElMessage.error(failureText(error, '保存失败'))
    } finally {
      saving.value = false
    }
  }

  return {
    withdrawals,
    tiers,
    cards,
    upline,
    community,
    buying,
    uploading,
    saving,
    loadFor,
    loadWithdrawals,
    loadCards,
    forget,
    purchase,
    uploadQr,
    saveCommunity,
  }
}
