// The names and counts of a plan's or a subscription's quota.
import { num } from './values'

const QUOTA_LABELS: Record<string, string> = {
  inference: '交流',
  image: '生图',
  video: '视频',
  shortDrama: '短剧',
  materialDownload: '素材下载',
}

export function quotaLabel(key: string): string {
  return QUOTA_LABELS[key] ?? key
}

export function countText(value: unknown): string {
  const n = num(value)
  if (!Number.isFinite(n)) return '0次'
  if (Math.abs(n) < 10000) return `${Math.round(n)}次`
  return `${Math.round(n / 100) / 100}万次`
}
