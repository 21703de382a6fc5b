// The ledger tab's rules: each entry's kind, amount and title.
import { money } from '../format'
import { str } from './values'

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
