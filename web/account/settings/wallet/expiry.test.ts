import { describe, expect, it } from 'vitest'
import { expiryBadge, expirySource, expiryText } from './expiry'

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
