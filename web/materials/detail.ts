// Download actions of the material detail and the staggered opening of files.
import { sharedMediaUrl } from '@/core/localAddress'
import { imageBaseName } from '@/creation'
import { isHttpUrl, withoutLeadingTag, workTitle } from './works'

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

// a file on the member's own network is not fetched for a material either
const downloadable = (value: unknown): value is string => isHttpUrl(value) && sharedMediaUrl(value) !== ''

function list(value: unknown): string[] {
  return Array.isArray(value) ? value.filter(downloadable).map((v) => v.trim()) : []
}

export function downloadAddresses(answer: { downloadUrls?: unknown } | null, detail: MaterialDetail): string[] {
  const fromAnswer = list(answer?.downloadUrls)
  if (fromAnswer.length) return fromAnswer
  const fromDetail = list(detail.downloadUrls)
  if (fromDetail.length) return fromDetail
  for (const single of [detail.downloadUrl, detail.previewUrl]) if (downloadable(single)) return [single.trim()]
  return []
}

export const OPEN_STAGGER_MS = 320

// Browsers drop a burst of window openings; one every 320 ms gets through.
export function openStaggered(addresses: readonly string[], open: (address: string, index: number) => void): () => void {
  const timers = addresses.map((address, i) => setTimeout(() => open(address, i), i * OPEN_STAGGER_MS))
  return () => timers.forEach(clearTimeout)
}

function pathExtension(address: string): string {
  let path = address
  try {
    path = new URL(address).pathname
  } catch {
    path = address.split(/[?#]/)[0]
  }
  return /\.([a-z0-9]+)$/i.exec(path)?.[1].toLowerCase() ?? ''
}

const VIDEO_EXTENSIONS = ['mp4', 'webm', 'mov', 'm4v']

// The name a downloaded file is saved under: the material's title by the image
// page's file-name rule, "-<n>" when there are several files. Without a dot in
// the name the host takes an image's extension from what the server sends; a
// video's is given here, as the host knows only image types.
export function downloadFileName(material: MaterialDetail & { title?: unknown }, index: number, count: number, address: string): string {
  const base = imageBaseName(detailTitle(material.title, material.sourceType ?? '')).replace(/\./g, '_')
  const name = count > 1 ? `${base}-${index + 1}` : base
  const ext = pathExtension(address)
  if (isVideoMaterial(material)) return `${name}.${VIDEO_EXTENSIONS.includes(ext) ? ext : 'mp4'}`
  return ext ? `${name}.${ext}` : name
}

const DETAIL_TITLE_LIMIT = 80

export function detailTitle(title: unknown, sourceType: string): string {
  const text = typeof title === 'string' ? title.trim() : ''
  const bare = withoutLeadingTag(text).trim()
  return bare && [...bare].length <= DETAIL_TITLE_LIMIT ? bare : workTitle(text, sourceType)
}

export function isVideoMaterial(material: MaterialDetail): boolean {
  if (material.mediaType) return material.mediaType === 'video'
  return ['video', 'oral', 'short_drama'].includes(material.sourceType ?? '')
}

// Several image addresses make a gallery; otherwise one picture or one video.
export function mediaOf(detail: MaterialDetail): { video: boolean; gallery: string[] } {
  const images = Array.isArray(detail.images) ? detail.images.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : []
  if (images.length > 1) return { video: false, gallery: images.map((image) => sharedMediaUrl(image)).filter(Boolean) }
  const video = isVideoMaterial(detail)
  const single = sharedMediaUrl(detail.previewUrl) || (images[0] ? sharedMediaUrl(images[0]) : '')
  return { video, gallery: single ? [single] : [] }
}

// The text of the description dialog: the prompt (or the title), then the
// description when it says something else.
export function descriptionText(prompt: unknown, title: unknown, description: unknown): string {
  const head = (typeof prompt === 'string' && prompt.trim()) || (typeof title === 'string' ? title.trim() : '')
  const tail = typeof description === 'string' ? description.trim() : ''
  if (!head) return tail
  return tail && tail !== head ? `${head}\n\n${tail}` : head
}
