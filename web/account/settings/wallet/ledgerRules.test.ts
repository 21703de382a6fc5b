import { describe, expect, it } from 'vitest'
import { ledgerAmount, ledgerKind, ledgerTitle, type LedgerEntry } from './ledgerRules'

describe('ledger entries', () => {
  it.each<[LedgerEntry, string, string, string]>([
    [{ action: 'image_generate_refund', changeType: 'consume', cost: 2 }, 'consume', '任务失败退费', '+¥2.00'],
    [{ action: 'script_rewrite_refund', changeType: 'task_refund', cost: 1 }, 'consume', '任务失败退费', '+¥1.00'],
    [{ action: 'image_generate_refund', changeType: 'refund', cost: 2 }, 'refund', '充值退款', '-¥2.00'],
    [{ action: 'image_generate', cost: 0.5, modelName: 'qel-image' }, 'consume', 'qel-image', '-¥0.50'],
    [{ action: 'x', bizType: 'referral_commission', cost: 8 }, 'income', '推广奖励入账', '+¥8.00'],
    [{ action: 'referral_withdrawal', cost: 10 }, 'withdraw', '推广收益提现', '-¥10.00'],
    [{ action: 'recharge_card', changeType: 'recharge', cost: 25 }, 'recharge', '密卡兑换入账', '+¥25.00'],
    [{ action: 'online_recharge', changeType: 'recharge', cost: 33 }, 'recharge', '在线充值入账', '+¥33.00'],
    [{ action: 'admin_recharge', cost: 100 }, 'recharge', '账户充值入账', '+¥100.00'],
    [{ action: 'subscription_purchase', bizType: 'subscription_purchase', cost: 99 }, 'recharge', '订阅购买', '+¥99.00'],
    [{ action: 'subscription_purchase', bizType: 'subscription_balance', cost: 99 }, 'consume', '订阅购买', '-¥99.00'],
    [{ action: 'subscription_cancel', cost: 0 }, 'consume', '订阅退订', '-¥0.00'],
    [{ action: 'short_drama', cost: '3' }, 'consume', '短剧生成消耗', '-¥3.00'],
    [{ action: 'referral_commission_revoke', cost: 1 }, 'consume', '推广奖励冲正', '-¥1.00'],
    [{ action: 'toString', cost: 1 }, 'consume', '服务消耗', '-¥1.00'],
    [{ cost: 'abc' }, 'consume', '服务消耗', '-¥0.00'],
  ])('%o is %s titled %s', (entry, kind, title, amount) => {
    expect(ledgerKind(entry)).toBe(kind)
    expect(ledgerTitle(entry)).toBe(title)
    expect(ledgerAmount(entry)).toBe(amount)
  })
})
