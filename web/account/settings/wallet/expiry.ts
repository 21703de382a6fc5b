// The membership's expiry: its date, its badge and where it is read from.
import { isRecord } from '@/core/record'
import { pad, str } from './values'

const DAY_ONLY = /^\d{4}-\d{2}-\d{2}$/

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
