import { describe, expect, it } from 'vitest'
import { balanceShort, buyLabel, daysText, dueAmount, periodText, pickPlan, planBadge, quoteSummary, subscriptionItems } from './subscriptionRules'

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
