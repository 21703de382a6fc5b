// Square filters, the texts around the list, favourites and open counts.
import { isValidInviteCode } from '@/core/inviteCode'
import { memberKey, readStoredJson, writeStoredJson } from '@/core/storage'
import type { MaterialDetail } from './detail'
import { typeLabel, type WorkItem } from './works'

export type TypeFilter = 'all' | 'image' | 'video' | 'oral' | 'short_drama'
export type SortOrder = 'latest' | 'hot' | 'price'

export interface SquareFilters {
  type: TypeFilter
  topic: string // "all", "favorite" or a topic
  sort: SortOrder
  keyword: string
}

const SORT_LABELS: Record<SortOrder, string> = { latest: '最新', hot: '最热', price: '价格' }

export function squareParams(filters: SquareFilters, page: number, size = 20): Record<string, string | number> {
  const params: Record<string, string | number> = { page, size }
  if (filters.type !== 'all') params.type = filters.type
  const keyword = filters.keyword.trim()
  if (keyword) params.keyword = keyword
  if (filters.topic !== 'all' && filters.topic !== 'favorite') params.tag = filters.topic
  if (filters.sort !== 'latest') params.sort = filters.sort
  return params
}

export function filterLine(filters: SquareFilters): string {
  const parts: string[] = []
  if (filters.type !== 'all') parts.push(typeLabel(filters.type))
  if (filters.topic === 'favorite') parts.push('我的收藏')
  else if (filters.topic !== 'all') parts.push(filters.topic)
  if (filters.sort !== 'latest') parts.push(SORT_LABELS[filters.sort])
  const keyword = filters.keyword.trim()
  if (keyword) parts.push(isValidInviteCode(keyword) ? `邀请码 ${keyword}` : `「${keyword}」`)
  return parts.length ? `筛选：${parts.join(' · ')}` : ''
}

export function emptySquareText(filters: SquareFilters): { title: string; hint: string } {
  const keyword = filters.keyword.trim()
  if (filters.topic === 'favorite') return { title: '暂无我的收藏', hint: '在素材卡片右上角点击爱心即可收藏，收藏列表保存在本机。' }
  if (filters.topic !== 'all')
    return { title: `暂无「${filters.topic}」分类素材`, hint: '可切换「全部」查看其他分类，或发布作品时选择对应标签。' }
  if (keyword && isValidInviteCode(keyword))
    return { title: '未找到该邀请码的发布作品', hint: '请确认邀请码是否正确，或该创作者尚未发布作品。' }
  if (keyword) return { title: '未找到匹配素材', hint: '试试其他关键词或清空搜索。' }
  return { title: '暂无广场素材', hint: '成为第一个发布作品的创作者吧。' }
}

export interface SquareItem {
  materialKey: string
  tags?: unknown
}

// A material of the square as the list and the detail answer it.
export interface SquareMaterial extends MaterialDetail {
  materialKey: string
  title?: string
  description?: string
  tags?: unknown
  authorNickname?: string
  authorAvatar?: string
  downloadCount?: number
  publishedAt?: string
}

// Favourites and open counts are kept by these keys.
export const squareKey = (materialKey: string) => `square:${materialKey}`
export const workKey = (work: WorkItem) => `work:${work.sourceType}:${work.id}`

export function visibleSquareItems<T extends SquareItem>(items: readonly T[], topic: string, favorites: ReadonlySet<string>): T[] {
  if (topic === 'all') return [...items]
  if (topic === 'favorite') return items.filter((item) => favorites.has(squareKey(item.materialKey)))
  // a server that tags nothing shows everything rather than an empty topic
  const tagged = items.some((item) => Array.isArray(item.tags) && item.tags.length > 0)
  if (!tagged) return [...items]
  return items.filter((item) => Array.isArray(item.tags) && item.tags.includes(topic))
}

const FAVORITES_KEY = 'qel.material.favorites.v1'
const VIEWS_KEY = 'qel.material.views.v1'

export function readFavorites(): Set<string> {
  const stored = readStoredJson(memberKey(FAVORITES_KEY))
  return new Set(Array.isArray(stored) ? stored.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : [])
}

export function toggleFavorite(favorites: Set<string>, key: string): Set<string> {
  const next = new Set(favorites)
  if (next.has(key)) next.delete(key)
  else next.add(key)
  writeStoredJson(memberKey(FAVORITES_KEY), [...next])
  return next
}

export function readViews(): Record<string, number> {
  const stored = readStoredJson(memberKey(VIEWS_KEY))
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return {}
  const views: Record<string, number> = {}
  for (const [key, value] of Object.entries(stored)) {
    const count = Number(value)
    if (Number.isFinite(count)) views[key] = Math.max(0, Math.floor(count))
  }
  return views
}

export function countOpen(views: Record<string, number>, key: string): Record<string, number> {
  const next = { ...views, [key]: Math.max(0, views[key] ?? 0) + 1 }
  writeStoredJson(memberKey(VIEWS_KEY), next)
  return next
}
