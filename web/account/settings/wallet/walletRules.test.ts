import { describe, expect, it } from 'vitest'
import {
  amountLine,
  balanceShort,
  communityCards,
  buyLabel,
  countText,
  daysText,
  dueAmount,
  expiryBadge,
  expirySource,
  expiryText,
  ledgerAmount,
  ledgerKind,
  ledgerTitle,
  normalizeTiers,
  orderStatusLine,
  periodText,
  pickPlan,
  planBadge,
  quoteSummary,
  subscriptionItems,
  timeLeftText,
  type LedgerEntry,
} from './walletRules'

describe('count text', () => {
  it.each([
    [12500, '1.25万次'],
    [20000, '2万次'],
    [10000, '1万次'],
    [123456, '12.35万次'],
    [9999.6, '10000次'],
    [9999, '9999次'],
    [12.4, '12次'],
    ['300', '300次'],
    [-20000, '-2万次'],
    ['abc', '0次'],
    [undefined, '0次'],
  ])('%s → %s', (value, text) => expect(countText(value)).toBe(text))
})

describe('expiry', () => {
  const noon = new Date('2026-06-20T12:00:00').getTime()

  it.each([
    ['', '未订阅'],
    [null, '未订阅'],
    ['2026-07-01 10:00:00', '2026-07-01'],
    ['2026-07-01T10:00:00Z', '2026-07-01'],
    ['2026-07-01', '2026-07-01'],
    ['2026/07/01 10:00', '2026-07-01'],
    ['下个月', '下个月'],
  ])('text of %s is %s', (value, text) => expect(expiryText(value)).toBe(text))

  it.each([
    ['2026-06-20', '续期'],
    ['2026-06-19', '已到期'],
    ['2026-06-20 11:59:59', '已到期'],
    ['2026-06-20 12:00:01', '续期'],
    ['', ''],
    ['下个月', ''],
  ])('badge of %s is %s', (value, badge) => expect(expiryBadge(value, noon)).toBe(badge))

  it('takes the active subscription, then the profile, then the quota', () => {
    expect(expirySource({ status: 'active', expiredAt: 'A' }, { expiredAt: 'B' }, { expiredAt: 'C' })).toBe('A')
    expect(expirySource({ status: 'cancelled', expiredAt: 'A' }, { expiredAt: 'B' }, { expiredAt: 'C' })).toBe('B')
    expect(expirySource(null, { expiredAt: '' }, { expiredAt: 'C' })).toBe('C')
    expect(expirySource(null, null, null)).toBe('')
  })
})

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

describe('plans and quotes', () => {
  const month = { planCode: '1m', name: '月度会员', price: 99, periodUnit: 'month', periodCount: 1, dailyPrice: 3.3 }
  const active = { status: 'active', planCode: '1m' }

  it('writes periods and picks the plan to show', () => {
    expect(periodText(month)).toBe('1 个月 · 约 ¥3.30/天')
    expect(periodText({ planCode: 'y', periodUnit: 'year', periodCount: 1 })).toBe('1 年')
    expect(periodText({ planCode: 'd', periodUnit: 'week', periodCount: 7, dailyPrice: 0 })).toBe('7 天')
    const plans = [{ planCode: '7d' }, { planCode: '1m' }, { planCode: '1y' }]
    expect(pickPlan(plans, '1y')).toBe('1y')
    expect(pickPlan(plans, 'gone')).toBe('1m')
    expect(pickPlan([{ planCode: '7d' }], 'gone')).toBe('7d')
    expect(pickPlan([], '1m')).toBe('')
  })

  it.each([
    ['new', null, 99, '订阅 月度会员 · ¥99.00', '余额支付订阅'],
    ['renew', { action: 'renew', payAmount: 99 }, 99, '续订 月度会员 · ¥99.00', '余额支付续订'],
    ['upgrade', { action: 'upgrade', payAmount: '60.5', remainingDays: 12.345 }, 60.5, '升级 月度会员 · 补差价 ¥60.50（剩余 12 天）', '余额支付升级（¥60.50）'],
    ['downgrade', { action: 'downgrade', payAmount: 50, message: '不能降级' }, 0, '不能降级', '不可购买'],
    ['downgrade without message', { action: 'downgrade' }, 0, '不支持购买该套餐', '不可购买'],
    ['no quote price', { action: null }, 99, '订阅 月度会员 · ¥99.00', '余额支付订阅'],
  ])('%s', (_, quote, due, summary, label) => {
    expect(dueAmount(month, quote)).toBe(due)
    expect(quoteSummary(month, quote, due)).toBe(summary)
    expect(buyLabel(quote, due)).toBe(label)
  })

  it.each([
    ['due equal to the balance', 99, 99, false],
    ['due a cent above the balance', 99, 98.99, true],
    ['balance as text', 99, '100', false],
    ['no balance known', 99, undefined, true],
    ['nothing due', 0, -5, false],
  ])('balance short: %s', (_, due, balance, short) => {
    expect(balanceShort(due, balance)).toBe(short)
  })

  it('badges each card', () => {
    const year = { planCode: '1y' }
    expect(planBadge(month, null, '1m', null)).toBe('立即订阅')
    expect(planBadge(month, active, '1m', { action: 'renew' })).toBe('已订阅')
    expect(planBadge(year, active, '1y', { action: 'upgrade' })).toBe('升级补差价')
    expect(planBadge(year, active, '1y', { action: 'downgrade' })).toBe('不可降级')
    expect(planBadge(year, active, '1m', { action: 'upgrade' })).toBe('可升级')
  })

  it('lists the counts left, skipping empty ones', () => {
    const items = subscriptionItems({
      status: 'active',
      quotaTotal: { inference: 20000, image: 300, video: 0, extra: 5 },
      quotaRemaining: { inference: 12500, video: 0 },
    })
    expect(items.map((i) => [i.label, i.ratio, i.left])).toEqual([
      ['交流', '1.25万次 / 2万次', '剩余 1.25万次'],
      ['生图', '300次 / 300次', '剩余 300次'],
      ['extra', '5次 / 5次', '剩余 5次'],
    ])
  })

  it.each([
    [null, '0'],
    [0, '0'],
    [12.6, '13'],
    [10, '10'],
    [9.999, '10.00'],
    [9.5, '9.50'],
    ['3.256', '3.26'],
  ])('days %s → %s', (value, text) => expect(daysText(value)).toBe(text))
})

describe('recharge texts', () => {
  it('reads tiers with their defaults', () => {
    expect(normalizeTiers([{ payAmount: 30, bonusAmount: 3, totalAmount: 33 }, { payAmount: '10' }, { payAmount: 0 }, 'x'])).toEqual([
      { payAmount: 30, bonusAmount: 3, totalAmount: 33 },
      { payAmount: 10, bonusAmount: 0, totalAmount: 10 },
    ])
    expect(normalizeTiers(null)).toEqual([])
  })

  it('writes the amount line, the status line and the time left', () => {
    expect(amountLine({ payAmount: 30, bonusAmount: 3, totalAmount: 33 })).toBe('实付 ¥30.00，到账 ¥33.00（赠 ¥3.00）')
    expect(amountLine({ payAmount: 10, bonusAmount: 0, totalAmount: 10 })).toBe('充值 ¥10.00（实付即到账）')
    expect(amountLine(null)).toBe('请先选择充值金额')
    expect(orderStatusLine({ status: 'pending', demoMode: true }, 'alipay')).toBe('演示模式：支付宝扫码占位，可点击确认支付')
    expect(orderStatusLine({ status: 'pending', payMethod: 'wechat' }, 'alipay')).toBe('等待微信扫码支付')
    expect(orderStatusLine({ status: 'paid' }, 'wechat')).toBe('已支付，余额已同步')
    expect(orderStatusLine({ status: 'pending_review' }, 'wechat')).toBe('对公充值待审核')
    expect(orderStatusLine({ status: '' }, 'wechat')).toBe('订单状态：未知')
    expect(timeLeftText(900)).toBe('15:00后失效，请重新选择金额')
    expect(timeLeftText(61)).toBe('1:01后失效，请重新选择金额')
  })
})

describe('communities', () => {
  it('shows the inviter group when visible with a code', () => {
    expect(communityCards({ visible: true, relationLevel: 2, community: { qrUrl: ' /q.png ' } }, [{ qrUrl: 'x' }])).toEqual([
      { name: '服务商交流群', desc: '扫码加入您的服务商会员群', source: '二级服务商交流群', qrUrl: '/q.png' },
    ])
  })

  it('falls back to the enabled site groups ordered by sort or position', () => {
    const site = [
      { name: 'B', qrUrl: 'b', sort: 5 },
      { name: 'off', qrUrl: 'o', enabled: false, sort: 0 },
      { qrUrl: 'a' },
      { name: 'none', qrUrl: ' ' },
      { name: 'C', qrUrl: 'c', sort: '2.5' },
    ]
    const cards = communityCards({ visible: true, community: { qrUrl: '' } }, site)
    expect(cards.map((c) => c.name)).toEqual(['C', '官方交流群', 'B'])
    expect(cards[1]).toMatchObject({ desc: '扫码加入官方交流群，获取教程、活动与使用支持', source: '官方交流群' })
    expect(communityCards(null, null)).toEqual([])
  })
})
