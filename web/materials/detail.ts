// Download actions of the material detail and the staggered opening of files.
import { isHttpUrl } from './works'

export interface MaterialDetail {
  materialKey?: string
  mediaType?: string
  sourceType?: string
  previewUrl?: string
  downloadUrl?: string
  downloadUrls?: unknown[]
  images?: unknown[]
  imageCount?: number
  price?: unknown
  owned?: boolean
  purchased?: boolean
}

export function formatYuan(value: unknown): string {
  const number = Number(value)
  return (Number.isFinite(number) ? number : 0).toFixed(2)
}

export function priceLabel(value: unknown): string {
  return Number(value) > 0 ? formatYuan(value) : '免费'
}

export function imageTotal(detail: MaterialDetail): number {
  const count = Number(detail.imageCount)
  if (Number.isFinite(count) && count > 0) return Math.floor(count)
  return Array.isArray(detail.images) && detail.images.length ? detail.images.length : 1
}

// The owner downloads without a request; everyone else asks the server, which
// charges only the first purchase.
export function detailAction(detail: MaterialDetail): { label: string; request: boolean } {
  const n = imageTotal(detail)
  if (detail.owned) return { label: n > 1 ? `下载全部（${n} 张）` : '下载我的素材', request: false }
  if (detail.purchased) return { label: n > 1 ? `再次下载全部（${n} 张）` : '再次下载', request: true }
  const price = formatYuan(detail.price)
  return { label: n > 1 ? `下载全部 ${n} 张（¥${price}）` : `下载（¥${price}）`, request: true }
}

function list(value: unknown): string[] {
  return Array.isArray(value) ? value.filter(isHttpUrl).map((v) => v.trim()) : []
}

export function downloadAddresses(answer: { downloadUrls?: unknown } | null, detail: MaterialDetail): string[] {
  const fromAnswer = list(answer?.downloadUrls)
  if (fromAnswer.length) return fromAnswer
  const fromDetail = list(detail.downloadUrls)
  if (fromDetail.length) return fromDetail
  for (const single of [detail.downloadUrl, detail.previewUrl]) if (isHttpUrl(single)) return [single.trim()]
  return []
}

export const OPEN_STAGGER_MS = 320

// Browsers drop a burst of window openings; one every 320 ms gets through.
export function openStaggered(addresses: readonly string[], open: (address: string) => void): () => void {
  const timers = addresses.map((address, i) => setTimeout(() => open(address), i * OPEN_STAGGER_MS))
  return () => timers.forEach(clearTimeout)
}
