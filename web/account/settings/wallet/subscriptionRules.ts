// The wallet's texts and rules: counts, expiry, ledger kinds and titles, plans and
// quotes, recharge tiers and orders. Pure functions; the tabs only show them.
import { isRecord } from '@/core/record'
import { money } from '../format'

function num(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value === 'string' && value.trim() !== '') return Number(value)
  return Number.NaN
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value)
}

// Counts

const QUOTA_LABELS: Record<string, string> = {
  inference: '交流',
  image: '生图',
  video: '视频',
  shortDrama: '短剧',
  materialDownload: '素材下载',
}

export function quotaLabel(key: string): string {
  return QUOTA_LABELS[key] ?? key
}

export function countText(value: unknown): string {
  const n = num(value)
  if (!Number.isFinite(n)) return '0次'
  if (Math.abs(n) < 10000) return `${Math.round(n)}次`
  return `${Math.round(n / 100) / 100}万次`
}

// Expiry

const DAY_ONLY = /^\d{4}-\d{2}-\d{2}$/

function pad(n: number): string {
  return String(n).padStart(2, '0')
}

export function expiryText(value: unknown): string {
  const text = str(value).trim()
  if (!text) return '未订阅'
  const head = text.split(/[ T]/)[0]
  if (DAY_ONLY.test(head)) return head
  const date = new Date(text)
  if (Number.isNaN(date.getTime())) return text
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

// A day without a time lasts until 23:59:59 of that day.
function expiryMoment(text: string): number {
  if (DAY_ONLY.test(text)) return new Date(`${text}T23:59:59`).getTime()
  return new Date(text.replace(' ', 'T')).getTime()
}

export function expiryBadge(value: unknown, now: number = Date.now()): '' | '已到期' | '续期' {
  const text = str(value).trim()
  if (!text || expiryText(text) === '未订阅') return ''
  const moment = expiryMoment(text)
  if (Number.isNaN(moment)) return ''
  return moment < now ? '已到期' : '续期'
}

// The active subscription's date, else the profile's, else the quota's.
export function expirySource(subscription: unknown, profile: unknown, quota: unknown): string {
  const sub = isRecord(subscription) && subscription.status === 'active' ? str(subscription.expiredAt) : ''
  return sub || (isRecord(profile) ? str(profile.expiredAt) : '') || (isRecord(quota) ? str(quota.expiredAt) : '')
}

// Ledger

export type LedgerKind = 'income' | 'withdraw' | 'refund' | 'recharge' | 'consume'
export type LedgerFilter = 'all' | LedgerKind

export interface LedgerEntry {
  id?: string | number
  action?: string
  modelName?: string
  cost?: number | string
  changeType?: string
  bizType?: string
  refId?: string
  remark?: string
  createdAt?: string
  [field: string]: unknown
}

export const LEDGER_FILTERS: ReadonlyArray<{ value: LedgerFilter; label: string }> = [
  { value: 'all', label: '全部' },
  { value: 'income', label: '收入' },
  { value: 'recharge', label: '充值' },
  { value: 'withdraw', label: '提现' },
  { value: 'consume', label: '消耗' },
  { value: 'refund', label: '退款' },
]

export const KIND_LABELS: Record<LedgerKind, string> = {
  income: '收入',
  withdraw: '提现',
  refund: '退款',
  recharge: '充值',
  consume: '消耗',
}

export function ledgerKind(entry: LedgerEntry): LedgerKind {
  const action = str(entry.action)
  const biz = str(entry.bizType) || action
  if (biz === 'referral_commission') return 'income'
  if (biz === 'referral_withdrawal') return 'withdraw'
  if (entry.changeType === 'refund') return 'refund'
  if (
    entry.changeType === 'recharge' ||
    action.includes('recharge') ||
    action === 'subscription' ||
    biz === 'subscription_purchase' ||
    biz === 'subscription_upgrade'
  ) {
    return 'recharge'
  }
  return 'consume'
}

// A failed task's refund gives money back: it shows as income to the balance, though it
// counts among the consumption entries.
export function ledgerAmount(entry: LedgerEntry): string {
  const kind = ledgerKind(entry)
  const back = kind === 'consume' && str(entry.action).endsWith('_refund')
  return `${kind === 'recharge' || kind === 'income' || back ? '+' : '-'}¥${money(entry.cost)}`
}

const RECHARGE_TITLES: Record<string, string> = {
  recharge_card: '密卡兑换入账',
  subscription_purchase: '订阅购买',
  subscription_upgrade: '套餐升级',
  admin_recharge: '账户充值入账',
}

const CONSUME_TITLES: Record<string, string> = {
  chat: 'AI 对话消耗',
  script_rewrite: '文案改写消耗',
  image_generate: '图片生成消耗',
  video_model_generate: '视频生成消耗',
  short_drama_generate: '短剧生成消耗',
  short_drama: '短剧生成消耗',
  short_drama_character_create: '短剧角色消耗',
  material_download: '素材下载',
  case_download: '案例作品下载',
  subscription_purchase: '订阅购买',
  subscription_upgrade: '套餐升级',
  subscription_cancel: '订阅退订',
  admin_deduct: '账户扣减',
  referral_commission_revoke: '推广奖励冲正',
}

export function ledgerTitle(entry: LedgerEntry): string {
  const name = str(entry.modelName).trim()
  if (name) return name
  const action = str(entry.action)
  switch (ledgerKind(entry)) {
    case 'income':
      return '推广奖励入账'
    case 'withdraw':
      return '推广收益提现'
    case 'refund':
      return '充值退款'
    case 'recharge':
      return RECHARGE_TITLES[action] ?? '在线充值入账'
    default:
      if (Object.hasOwn(CONSUME_TITLES, action)) return CONSUME_TITLES[action]
      return action.endsWith('_refund') ? '任务失败退费' : '服务消耗'
  }
}

// Subscription

export type QuotaCounts = Record<string, unknown>

export interface Plan {
  planCode: string
  name?: string
  price?: number | string
  periodUnit?: string
  periodCount?: number | string
  dailyPrice?: number | string
  quota?: QuotaCounts
}

export interface CurrentSubscription {
  status?: string
  planCode?: string
  expiredAt?: string
  remainingDays?: number | string | null
  message?: string
  canCancel?: boolean
  quotaTotal?: QuotaCounts
  quotaRemaining?: QuotaCounts
}

export interface Quote {
  action?: 'upgrade' | 'renew' | 'downgrade' | null | string
  payAmount?: number | string
  remainingDays?: number | string | null
  message?: string
  formula?: string
}

export function isSubscribed(current: CurrentSubscription | null | undefined): boolean {
  return current?.status === 'active'
}

export function periodText(plan: Plan): string {
  const count = str(plan.periodCount)
  const unit = plan.periodUnit === 'month' ? ' 个月' : plan.periodUnit === 'year' ? ' 年' : ' 天'
  const daily = num(plan.dailyPrice)
  return count + unit + (daily > 0 ? ` · 约 ¥${money(daily)}/天` : '')
}

export function planQuotaLines(plan: Plan): string[] {
  const quota = isRecord(plan.quota) ? plan.quota : {}
  return Object.entries(quota)
    .filter(([, value]) => num(value) > 0)
    .map(([key, value]) => `${quotaLabel(key)} ${countText(value)}`)
}

export interface QuotaItem {
  key: string
  label: string
  ratio: string
  left: string
}

export function subscriptionItems(current: CurrentSubscription | null | undefined): QuotaItem[] {
  const total = isRecord(current?.quotaTotal) ? current!.quotaTotal : {}
  const remaining = isRecord(current?.quotaRemaining) ? current!.quotaRemaining : {}
  const keys = [...new Set([...Object.keys(total), ...Object.keys(remaining)])]
  return keys.flatMap((key) => {
    const all = num(total[key])
    const left = key in remaining ? num(remaining[key]) : all
    if (!(all > 0) && !(left > 0)) return []
    return [{ key, label: quotaLabel(key), ratio: `${countText(left)} / ${countText(all)}`, left: `剩余 ${countText(left)}` }]
  })
}

export function daysText(value: unknown): string {
  const n = num(value)
  if (!Number.isFinite(n) || n <= 0) return '0'
  return n >= 10 ? String(Math.round(n)) : n.toFixed(2)
}

export function subscriptionNote(current: CurrentSubscription | null | undefined): string {
  if (!isSubscribed(current) || !current?.message) return ''
  const expiry = current.expiredAt ? ` · 到期 ${expiryText(current.expiredAt)}` : ''
  const left = current.remainingDays !== undefined && current.remainingDays !== null ? ` · 剩余 ${daysText(current.remainingDays)} 天` : ''
  return current.message + expiry + left
}

// Keeps the selected plan while it is offered, else "1m", else the first.
export function pickPlan(plans: Plan[], selected: string): string {
  if (plans.some((p) => p.planCode === selected)) return selected
  if (plans.some((p) => p.planCode === '1m')) return '1m'
  return plans[0]?.planCode ?? ''
}

export function dueAmount(plan: Plan | null | undefined, quote: Quote | null | undefined): number {
  if (quote?.action === 'downgrade') return 0
  const quoted = num(quote?.payAmount)
  if (Number.isFinite(quoted)) return quoted
  const price = num(plan?.price)
  return Number.isFinite(price) ? price : 0
}

export function planBadge(plan: Plan, current: CurrentSubscription | null | undefined, selected: string, quote: Quote | null): string {
  if (!isSubscribed(current)) return '立即订阅'
  if (plan.planCode === current!.planCode) return '已订阅'
  if (plan.planCode === selected && quote?.action === 'upgrade') return '升级补差价'
  if (plan.planCode === selected && quote?.action === 'downgrade') return '不可降级'
  return '可升级'
}

export function quoteSummary(plan: Plan, quote: Quote | null, due: number): string {
  const name = plan.name ?? plan.planCode
  switch (quote?.action) {
    case 'upgrade':
      return `升级 ${name} · 补差价 ¥${money(due)}（剩余 ${daysText(quote.remainingDays)} 天）`
    case 'renew':
      return `续订 ${name} · ¥${money(due)}`
    case 'downgrade':
      return quote.message || '不支持购买该套餐'
    default:
      return `订阅 ${name} · ¥${money(due)}`
  }
}

export function buyLabel(quote: Quote | null, due: number): string {
  switch (quote?.action) {
    case 'upgrade':
      return `余额支付升级（¥${money(due)}）`
    case 'renew':
      return '余额支付续订'
    case 'downgrade':
      return '不可购买'
    default:
      return '余额支付订阅'
  }
}

export function balanceShort(due: number, balance: unknown): boolean {
  const cash = num(balance)
  return due > 0 && due > (Number.isFinite(cash) ? cash : 0)
}

export function purchaseDoneText(plan: Plan, quote: Quote | null, due: number): string {
  const name = plan.name ?? plan.planCode
  if (quote?.action === 'upgrade') return `升级成功，已补差价 ¥${money(due)}`
  if (quote?.action === 'renew') return `续订成功，套餐 ${name} 已延长`
  return `订阅成功，套餐 ${name} 已生效`
}

// Recharge

export interface Tier {
  payAmount: number
  bonusAmount: number
  totalAmount: number
}

export type PayMethod = 'wechat' | 'alipay'

export interface RechargeOrder {
  orderNo?: string
  status?: string
  payMethod?: string
  demoMode?: boolean
  codeUrl?: string
  payAmount?: number | string
  totalAmount?: number | string
  bizType?: string
  [field: string]: unknown
}

export function normalizeTiers(answer: unknown): Tier[] {
  if (!Array.isArray(answer)) return []
  return answer.filter(isRecord).flatMap((raw) => {
    const pay = num(raw.payAmount)
    if (!(pay > 0)) return []
    const bonus = num(raw.bonusAmount)
    const total = num(raw.totalAmount)
    return [{ payAmount: pay, bonusAmount: bonus > 0 ? bonus : 0, totalAmount: Number.isFinite(total) ? total : pay }]
  })
}

export function tierNote(tier: Tier): string {
  return tier.bonusAmount > 0 ? `到账 ¥${money(tier.totalAmount)} · 赠 ¥${money(tier.bonusAmount)}` : '实付即到账'
}

export function methodName(method: unknown): string {
  return method === 'alipay' ? '支付宝' : '微信'
}

export function amountLine(tier: Tier | null): string {
  if (!tier) return '请先选择充值金额'
  if (tier.bonusAmount > 0) {
    return `实付 ¥${money(tier.payAmount)}，到账 ¥${money(tier.totalAmount)}（赠 ¥${money(tier.bonusAmount)}）`
  }
  return `充值 ¥${money(tier.payAmount)}（实付即到账）`
}

export function orderStatusLine(order: RechargeOrder | null, method: PayMethod): string {
  if (!order) return ''
  const name = methodName(order.payMethod ?? method)
  switch (order.status) {
    case 'paid':
      return '已支付，余额已同步'
    case 'pending':
      return order.demoMode ? `演示模式：${name}扫码占位，可点击确认支付` : `等待${name}扫码支付`
    case 'pending_review':
      return '对公充值待审核'
    default:
      return `订单状态：${order.status || '未知'}`
  }
}

export function timeLeftText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  return `${Math.floor(s / 60)}:${pad(s % 60)}后失效，请重新选择金额`
}

// Communities

export interface CommunityCard {
  name: string
  desc: string
  source: string
  qrUrl: string
}

// The inviter's group when the agent answer shows one, else the site's enabled groups by `sort`
// (an entry without a numeric `sort` counts as its position, from 1).
export function communityCards(agent: unknown, site: unknown): CommunityCard[] {
  if (isRecord(agent) && agent.visible === true && isRecord(agent.community) && str(agent.community.qrUrl).trim()) {
    const c = agent.community
    return [
      {
        name: str(c.name) || '服务商交流群',
        desc: str(c.desc) || '扫码加入您的服务商会员群',
        source: num(agent.relationLevel) === 2 ? '二级服务商交流群' : '一级服务商交流群',
        qrUrl: str(c.qrUrl).trim(),
      },
    ]
  }
  const list = Array.isArray(site) ? site : []
  return list
    .map((entry, index) => ({ entry, order: isRecord(entry) && Number.isFinite(num(entry.sort)) ? num(entry.sort) : index + 1 }))
    .filter(({ entry }) => isRecord(entry) && str(entry.qrUrl).trim() !== '' && entry.enabled !== false)
    .sort((a, b) => a.order - b.order)
    .map(({ entry }) => {
      const e = entry as Record<string, unknown>
      return {
        name: str(e.name) || '官方交流群',
        desc: str(e.desc) || '扫码加入官方交流群，获取教程、活动与使用支持',
        source: '官方交流群',
        qrUrl: str(e.qrUrl).trim(),
      }
    })
}
