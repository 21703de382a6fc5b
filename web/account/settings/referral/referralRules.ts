// Reading the referral answers and checking the member's input. Pure functions; the panel shows them.
import { publicSiteBase } from '@/core/platform'
import { isRecord } from '@/core/record'
import { money } from '../format'
import { isAgentValue } from '../profile/profileRules'

export interface ReferralFigures {
  inviteCode: string
  isAgent: boolean
  agentL1Rate: number | null
  agentL2Rate: number | null
  memberL1Rate: number
  memberL2Rate: number
  defaultAgentL1Rate: number
  defaultAgentL2Rate: number
  autoAgentThreshold: number
  autoAgentRemaining: number
  wechatBound: boolean
  level1Count: number
  level2Count: number
  totalCommission: number
  siteRewardBalance: number
  withdrawableAmount: number
  pendingWithdrawAmount: number
  availableWithdrawAmount: number
  minWithdrawAmount: number
}

function num(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value
  return typeof n === 'number' && Number.isFinite(n) ? n : null
}

// Rates, the threshold and the minimum: zero or missing takes the default.
function positive(value: unknown, fallback: number): number {
  const n = num(value)
  return n !== null && n !== 0 ? n : fallback
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : ''
}

const PROFILE_FIELDS = ['inviteCode', 'isAgent', 'agentL1Rate', 'agentL2Rate'] as const
type ProfileField = (typeof PROFILE_FIELDS)[number]

function profileValue(field: ProfileField, value: unknown): string | boolean | number | null {
  if (field === 'inviteCode') return text(value)
  if (field === 'isAgent') return isAgentValue(value)
  return num(value)
}

// `answer` is the referral answer, or null before it came (or when it failed): the invite code,
// agent flag and agent rates it does not give come from the stored profile.
export function readFigures(answer: unknown, profile: unknown): ReferralFigures {
  const p = isRecord(profile) ? profile : {}
  const a = isRecord(answer) ? answer : {}
  const config = isRecord(a.config) ? a.config : {}
  const own = (field: ProfileField) => (a[field] !== undefined ? a[field] : p[field])
  const threshold = positive(a.autoAgentThreshold ?? config.autoAgentThreshold, 50)
  const level1Count = num(a.level1Count) ?? 0
  return {
    inviteCode: text(own('inviteCode')),
    isAgent: isAgentValue(own('isAgent')),
    agentL1Rate: num(own('agentL1Rate')),
    agentL2Rate: num(own('agentL2Rate')),
    memberL1Rate: positive(a.memberL1Rate ?? config.l1Rate, 0.05),
    memberL2Rate: positive(a.memberL2Rate ?? config.l2Rate, 0.02),
    defaultAgentL1Rate: positive(a.defaultAgentL1Rate ?? config.agentL1Rate, 0.08),
    defaultAgentL2Rate: positive(a.defaultAgentL2Rate ?? config.agentL2Rate, 0.03),
    autoAgentThreshold: threshold,
    autoAgentRemaining: num(a.autoAgentRemaining) ?? Math.max(0, threshold - level1Count),
    wechatBound: a.wechatBound === true,
    level1Count,
    level2Count: num(a.level2Count) ?? 0,
    // the settings column shows it before the answer too
    totalCommission: num(isRecord(answer) ? a.totalCommission : p.totalCommission) ?? 0,
    siteRewardBalance: num(a.siteRewardBalance) ?? 0,
    withdrawableAmount: num(a.withdrawableAmount) ?? 0,
    pendingWithdrawAmount: num(a.pendingWithdrawAmount) ?? 0,
    availableWithdrawAmount: num(a.availableWithdrawAmount) ?? 0,
    minWithdrawAmount: positive(config.minWithdrawAmount, 10),
  }
}

// The profile fields that the answer gives differently from the stored profile; null when none.
export function profilePatch(answer: unknown, profile: unknown): Record<string, unknown> | null {
  if (!isRecord(answer)) return null
  const p = isRecord(profile) ? profile : {}
  const patch: Record<string, unknown> = {}
  for (const field of PROFILE_FIELDS) {
    if (answer[field] === undefined) continue
    const value = profileValue(field, answer[field])
    if (value !== profileValue(field, p[field])) patch[field] = value
  }
  return Object.keys(patch).length ? patch : null
}

// The agent's own rates, each falling back to the default agent rate.
export function effectiveAgentRates(f: ReferralFigures): [number, number] {
  return [f.agentL1Rate || f.defaultAgentL1Rate, f.agentL2Rate || f.defaultAgentL2Rate]
}

export function inviteLink(code: string, site: string = publicSiteBase): string {
  return code ? `${site}/login?tab=register&invite=${encodeURIComponent(code)}` : ''
}

// Withdrawals

export type TagType = 'info' | 'warning' | 'success' | 'danger'

export interface Withdrawal {
  withdrawNo: string
  amount: number
  createdAt: string
  failReason: string
  status: string
}

const STATUSES: Record<string, [string, TagType]> = {
  pending: ['待审核', 'info'],
  approved: ['已通过', 'warning'],
  transferring: ['转账中', 'warning'],
  success: ['已到账', 'success'],
  failed: ['转账失败', 'danger'],
  rejected: ['已驳回', 'danger'],
  cancelled: ['已取消', 'info'],
}

export function withdrawalStatus(status: string): { label: string; type: TagType } {
  const known = Object.hasOwn(STATUSES, status) ? STATUSES[status] : null
  return known ? { label: known[0], type: known[1] } : { label: status || '未知', type: 'info' }
}

export function listItems(answer: unknown): Record<string, unknown>[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.items) ? answer.items : []
  return list.filter(isRecord)
}

export function readWithdrawals(answer: unknown): Withdrawal[] {
  return listItems(answer).map((w) => ({
    withdrawNo: text(w.withdrawNo),
    amount: num(w.amount) ?? 0,
    createdAt: text(w.createdAt),
    failReason: text(w.failReason),
    status: text(w.status),
  }))
}

// The warning for a withdrawal amount, or '' when it may be sent.
export function withdrawalProblem(amount: unknown, minimum: number, available: number): string {
  const n = num(amount)
  if (n === null || n <= 0) return '请输入提现金额'
  if (n < minimum) return `最低提现金额为 ¥${money(minimum)}`
  if (n > available) return '提现金额超过可提现余额'
  return ''
}

// Agent tools

export interface CardTier {
  payAmount: number
  bonusAmount: number
  totalAmount: number
}

export function readCardTiers(answer: unknown): CardTier[] {
  return listItems(answer)
    .map((t) => ({ payAmount: num(t.payAmount) ?? 0, bonusAmount: num(t.bonusAmount) ?? 0, totalAmount: num(t.totalAmount) ?? 0 }))
    .filter((t) => t.payAmount > 0)
}

export interface AgentCard {
  key: string
  code: string
  line: string
}

export function readCards(answer: unknown): AgentCard[] {
  return listItems(answer).map((c, i) => ({
    key: text(c.id) || text(c.cardSecret) || String(i),
    code: text(c.cardSecret),
    line: `付 ¥${money(c.payAmount)} · 到账 ¥${money(c.totalAmount ?? c.cashBalance)} · ${text(c.status)}`,
  }))
}

export interface Community {
  qrUrl: string
  name: string
  desc: string
  enabled: boolean
  status: string
}

export function readCommunity(answer: unknown): Community {
  const a = isRecord(answer) ? answer : {}
  const c = isRecord(a.community) ? a.community : a
  return {
    qrUrl: text(c.qrUrl),
    name: text(c.name),
    desc: text(c.desc),
    enabled: c.enabled === true,
    status: text(c.status) || 'approved',
  }
}

export const QR_TYPES = 'image/jpeg,image/png,image/webp'
export const QR_LIMIT = 2097152

export function qrFileProblem(file: { type: string; size: number }): string {
  if (!file.type.startsWith('image/')) return '请选择图片文件'
  if (file.size > QR_LIMIT) return '二维码图片请小于 2MB'
  return ''
}

// The upline's group as the member sees it, or null when there is none to show.
export function uplineGroup(answer: unknown): { qrUrl: string; name: string; desc: string } | null {
  if (!isRecord(answer) || answer.visible !== true || !isRecord(answer.community)) return null
  const qrUrl = text(answer.community.qrUrl)
  if (!qrUrl) return null
  return {
    qrUrl,
    name: text(answer.community.name) || '服务商交流群',
    desc: text(answer.community.desc) || '扫码加入您的服务商会员群',
  }
}
