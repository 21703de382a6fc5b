// The subscription tab's rules: plans, the current subscription and quotes.
import { isRecord } from '@/core/record'
import { money } from '../format'
import { expiryText } from './expiry'
import { countText, quotaLabel } from './quotaCounts'
import { num, str } from './values'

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
