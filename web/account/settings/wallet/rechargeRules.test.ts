import { describe, expect, it } from 'vitest'
import { amountLine, normalizeTiers, orderStatusLine, timeLeftText } from './rechargeRules'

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
