import { describe, expect, it } from 'vitest'
import { communityCards } from './communityRules'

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
