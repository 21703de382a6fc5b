import { describe, expect, it } from 'vitest'
import {
  effectiveAgentRates,
  inviteLink,
  profilePatch,
  qrFileProblem,
  readCards,
  readCommunity,
  readFigures,
  uplineGroup,
  withdrawalProblem,
  withdrawalStatus,
} from './referralRules'

describe('referral figures', () => {
  it.each([
    ['47 referrals leave 3 to the threshold', { level1Count: 47 }, 'autoAgentRemaining', 3],
    ['the server remaining count wins', { level1Count: 47, autoAgentRemaining: 10 }, 'autoAgentRemaining', 10],
    ['never below 0', { level1Count: 80 }, 'autoAgentRemaining', 0],
    ['threshold from config', { level1Count: 7, config: { autoAgentThreshold: 10 } }, 'autoAgentRemaining', 3],
    ['a zero threshold takes the default', { autoAgentThreshold: 0, level1Count: 1 }, 'autoAgentRemaining', 49],
    ['member rate from config', { config: { l1Rate: 0.06 } }, 'memberL1Rate', 0.06],
    ['a zero member rate takes the default', { memberL2Rate: 0 }, 'memberL2Rate', 0.02],
    ['default agent rate field before config', { defaultAgentL1Rate: 0.1, config: { agentL1Rate: 0.2 } }, 'defaultAgentL1Rate', 0.1],
    ['minimum only from config', { minWithdrawAmount: 50, config: {} }, 'minWithdrawAmount', 10],
    ['isAgent "1"', { isAgent: '1' }, 'isAgent', true],
    ['isAgent "yes" is not', { isAgent: 'yes' }, 'isAgent', false],
    ['wechatBound only when true', { wechatBound: 'true' }, 'wechatBound', false],
    ['an absent agent rate stays none', {}, 'agentL1Rate', null],
    ['money as text', { totalCommission: '12.5' }, 'totalCommission', 12.5],
  ])('%s', (_name, answer, field, value) => {
    expect(readFigures(answer, null)[field as keyof ReturnType<typeof readFigures>]).toBe(value)
  })

  it('takes the code, agent flag and agent rates from the profile until the answer gives them', () => {
    const profile = { inviteCode: '654321', isAgent: true, agentL1Rate: 0.12, agentL2Rate: 0.04 }
    expect(readFigures(null, profile)).toMatchObject({ ...profile, totalCommission: 0, minWithdrawAmount: 10 })
    expect(readFigures({ isAgent: false }, profile)).toMatchObject({ inviteCode: '654321', isAgent: false, agentL1Rate: 0.12 })
  })

  it('patches only the profile fields the answer gives differently', () => {
    const profile = { inviteCode: '123456', isAgent: '1', agentL1Rate: null }
    expect(profilePatch({ inviteCode: '123456', isAgent: true, agentL1Rate: null }, profile)).toBeNull()
    expect(profilePatch({ inviteCode: '123456', isAgent: false, agentL2Rate: 0.05 }, profile)).toEqual({ isAgent: false, agentL2Rate: 0.05 })
    expect(profilePatch(null, profile)).toBeNull()
  })

  it('falls back to the default agent rates for an agent without its own', () => {
    const f = readFigures({ agentL1Rate: 0.15, agentL2Rate: 0, config: { agentL2Rate: 0.035 } }, null)
    expect(effectiveAgentRates(f)).toEqual([0.15, 0.035])
  })
})

it.each([
  ['123456', 'https://www.qelai.com/login?tab=register&invite=123456'],
  ['a b&c', 'https://www.qelai.com/login?tab=register&invite=a%20b%26c'],
  ['', ''],
])('invite link of %j', (code, link) => {
  expect(inviteLink(code, 'https://www.qelai.com')).toBe(link)
})

describe('withdrawals', () => {
  it.each([
    [9.99, 10, 100, '最低提现金额为 ¥10.00'],
    [10, 10, 100, ''],
    [100, 10, 100, ''],
    [100.01, 10, 100, '提现金额超过可提现余额'],
    [0, 10, 100, '请输入提现金额'],
    [-5, 10, 100, '请输入提现金额'],
    [null, 10, 100, '请输入提现金额'],
    [undefined, 10, 100, '请输入提现金额'],
  ])('%j with minimum %d and %d available', (amount, minimum, available, problem) => {
    expect(withdrawalProblem(amount, minimum, available)).toBe(problem)
  })

  it.each([
    ['pending', '待审核', 'info'],
    ['approved', '已通过', 'warning'],
    ['transferring', '转账中', 'warning'],
    ['success', '已到账', 'success'],
    ['failed', '转账失败', 'danger'],
    ['rejected', '已驳回', 'danger'],
    ['cancelled', '已取消', 'info'],
    ['paused', 'paused', 'info'],
    ['', '未知', 'info'],
    ['toString', 'toString', 'info'],
  ])('status %j', (status, label, type) => {
    expect(withdrawalStatus(status)).toEqual({ label, type })
  })
})

describe('agent tools', () => {
  it('shows a card by its paid and credited amounts', () => {
    const cards = readCards({ items: [{ id: 7, cardSecret: 'QEL-1', payAmount: 100, totalAmount: 115, status: '未使用' }, { cashBalance: 30, payAmount: '20' }] })
    expect(cards.map((c) => [c.code, c.line])).toEqual([
      ['QEL-1', '付 ¥100.00 · 到账 ¥115.00 · 未使用'],
      ['', '付 ¥20.00 · 到账 ¥30.00 · '],
    ])
  })

  it('reads the community from the answer or its community object, approved when no status', () => {
    expect(readCommunity({ community: { qrUrl: '/q.png', enabled: true, status: 'pending' } })).toMatchObject({ qrUrl: '/q.png', enabled: true, status: 'pending' })
    expect(readCommunity({ name: '群', enabled: 1 })).toMatchObject({ name: '群', enabled: false, status: 'approved' })
  })

  it.each([
    [{ visible: true, community: { qrUrl: '/q.png' } }, { qrUrl: '/q.png', name: '服务商交流群', desc: '扫码加入您的服务商会员群' }],
    [{ visible: true, community: { qrUrl: '' } }, null],
    [{ visible: false, community: { qrUrl: '/q.png' } }, null],
    [null, null],
  ])('upline group of %j', (answer, group) => {
    expect(uplineGroup(answer)).toEqual(group)
  })

  it.each([
    [{ type: 'image/png', size: 2097152 }, ''],
    [{ type: 'image/png', size: 2097153 }, '二维码图片请小于 2MB'],
    [{ type: 'application/pdf', size: 10 }, '请选择图片文件'],
  ])('group QR picture %o → %s', (file, problem) => expect(qrFileProblem(file)).toBe(problem))
})
