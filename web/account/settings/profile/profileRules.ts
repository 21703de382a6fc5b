// Rules of the profile block: password channels, the avatar checks, the share rates.
import { isRecord } from '@/core/record'
import { rate } from '../format'

export type PasswordChannel = 'email' | 'phone'

export const AVATAR_LIMIT = 1048576
export const AVATAR_TYPES = 'image/jpeg,image/png,image/webp'

// Spaces and dashes do not count: 11 digits starting with 1 make a mobile number.
export function hasMobile(phone: unknown): boolean {
  const digits = (typeof phone === 'string' || typeof phone === 'number' ? String(phone) : '').replace(/\D/g, '')
  return /^1\d{10}$/.test(digits)
}

export function passwordChannels(phone: unknown): Array<{ value: PasswordChannel; label: string }> {
  const channels: Array<{ value: PasswordChannel; label: string }> = [{ value: 'email', label: '邮箱验证' }]
  if (hasMobile(phone)) channels.push({ value: 'phone', label: '短信验证' })
  return channels
}

export function avatarProblem(file: { type: string; size: number }): string {
  if (!file.type.startsWith('image/')) return '请选择图片文件'
  if (file.size > AVATAR_LIMIT) return '头像请小于 1MB'
  return ''
}

export function initialOf(nickname: unknown): string {
  const name = typeof nickname === 'string' && nickname.trim() ? nickname.trim() : '用户'
  return Array.from(name)[0].toUpperCase()
}

export function isAgentValue(value: unknown): boolean {
  return value === true || value === 1 || value === '1' || value === 'true'
}

const DEFAULT_RATES = { memberL1: 0.05, memberL2: 0.02, agentL1: 0.08, agentL2: 0.03 }

// A zero or missing rate takes its default.
function rateOr(value: unknown, fallback: number): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value
  return typeof n === 'number' && Number.isFinite(n) && n !== 0 ? n : fallback
}

// "分享提成": agents see their own rates (else the default agent rates), members the member rates.
// `figures` are the referral figures when loaded; the profile stands in before that.
export function shareRatesText(profile: unknown, figures: unknown = null): string {
  const p = isRecord(profile) ? profile : {}
  const f = isRecord(figures) ? figures : {}
  const config = isRecord(f.config) ? f.config : {}
  const pick = (key: string) => (key in f ? f[key] : p[key])
  if (isAgentValue(pick('isAgent'))) {
    const d1 = rateOr(f.defaultAgentL1Rate ?? config.agentL1Rate, DEFAULT_RATES.agentL1)
    const d2 = rateOr(f.defaultAgentL2Rate ?? config.agentL2Rate, DEFAULT_RATES.agentL2)
    return `一级 ${rate(rateOr(pick('agentL1Rate'), d1))}，二级 ${rate(rateOr(pick('agentL2Rate'), d2))}`
  }
  const m1 = rateOr(f.memberL1Rate ?? config.l1Rate, DEFAULT_RATES.memberL1)
  const m2 = rateOr(f.memberL2Rate ?? config.l2Rate, DEFAULT_RATES.memberL2)
  return `一级 ${rate(m1)}，二级 ${rate(m2)}`
}
