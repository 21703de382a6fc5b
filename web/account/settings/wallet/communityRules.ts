// The community tab's cards.
import { isRecord } from '@/core/record'
import { num, str } from './values'

export interface CommunityCard {
  name: string
  desc: string
  source: string
  qrUrl: string
}

// The inviter's group when the agent answer shows one, else the site's enabled groups by `sort`
// (an entry without a numeric `sort` counts as its position, from 1).
export function communityCards(agent: unknown, site: unknown): CommunityCard[] {
  if (isRecord(agent) && agent.visible === true && isRecord(agent.community) && str(agent.community.qrUrl).trim()) {
    const c = agent.community
    return [
      {
        name: str(c.name) || '服务商交流群',
        desc: str(c.desc) || '扫码加入您的服务商会员群',
        source: num(agent.relationLevel) === 2 ? '二级服务商交流群' : '一级服务商交流群',
        qrUrl: str(c.qrUrl).trim(),
      },
    ]
  }
  const list = Array.isArray(site) ? site : []
  return list
    .map((entry, index) => ({ entry, order: isRecord(entry) && Number.isFinite(num(entry.sort)) ? num(entry.sort) : index + 1 }))
    .filter(({ entry }) => isRecord(entry) && str(entry.qrUrl).trim() !== '' && entry.enabled !== false)
    .sort((a, b) => a.order - b.order)
    .map(({ entry }) => {
      const e = entry as Record<string, unknown>
      return {
        name: str(e.name) || '官方交流群',
        desc: str(e.desc) || '扫码加入官方交流群，获取教程、活动与使用支持',
        source: '官方交流群',
        qrUrl: str(e.qrUrl).trim(),
      }
    })
}
