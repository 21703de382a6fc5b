// The recharge tab's rules: tiers, orders and their texts.
import { isRecord } from '@/core/record'
import { money } from '../format'
import { num, pad } from './values'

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
