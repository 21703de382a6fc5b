// The materials configuration and the publish form: default prices, topics,
// the tag limit, the request body and the upload of a video kept on the member's machine.
import { isOnOwnNetwork, mediaUrl, send } from '@/core/platform'
import { isRecord } from '@/core/record'
import { materialsApi } from './api'
import type { WorkItem } from './works'

export const DEFAULT_PRICES: Record<string, number> = { image: 0.5, video: 2, oral: 1.5, short_drama: 3 }
export const DEFAULT_TOPICS = ['风景', '旅行', '生活', '美食', '美女', '古风', '城市', '动物', '科技', '治愈']
export const MAX_TAGS = 5
export const TOO_MANY_TAGS = '最多选择 5 个标签'

export interface MaterialsConfig {
  defaultPrices: Record<string, number>
  topicTags: string[]
}

export function defaultConfig(): MaterialsConfig {
  return { defaultPrices: { ...DEFAULT_PRICES }, topicTags: [...DEFAULT_TOPICS] }
}

export function readConfig(answer: unknown): MaterialsConfig {
  const config = defaultConfig()
  if (!isRecord(answer)) return config
  if (isRecord(answer.defaultPrices)) {
    for (const [type, value] of Object.entries(answer.defaultPrices)) {
      const price = Number(value)
      if (value !== null && value !== '' && Number.isFinite(price) && price >= 0) config.defaultPrices[type] = price
    }
  }
  const topics = Array.isArray(answer.topicTags) ? answer.topicTags.filter((t): t is string => typeof t === 'string' && t.trim() !== '') : []
  if (topics.length) config.topicTags = topics.map((t) => t.trim())
  return config
}

export function defaultPrice(config: MaterialsConfig, sourceType: string): number {
  return config.defaultPrices[sourceType] ?? 1
}

// A sixth tag is refused and the five chosen stay; the refusal text comes back.
export function toggleTag(tags: readonly string[], tag: string): { tags: string[]; refused?: string } {
  if (tags.includes(tag)) return { tags: tags.filter((t) => t !== tag) }
  if (tags.length >= MAX_TAGS) return { tags: [...tags], refused: TOO_MANY_TAGS }
  return { tags: [...tags, tag] }
}

export interface PublishForm {
  title: string
  description: string
  price: number
  tags: string[]
}

export function publishImages(work: WorkItem): string[] {
  if (work.mediaType === 'video') return []
  if (work.images?.length) return [...work.images]
  return work.previewUrl ? [work.previewUrl] : []
}

export function publishBody(work: WorkItem, form: PublishForm): Record<string, unknown> {
  return {
    sourceType: work.sourceType,
    sourceRef: work.id,
    title: form.title.trim(),
    description: form.description.trim(),
    previewUrl: work.previewUrl,
    downloadUrl: work.downloadUrl,
    images: publishImages(work),
    mediaType: work.mediaType,
    price: Number(form.price),
    tags: [...form.tags],
  }
}

export const LOCAL_VIDEO_UNREADABLE = '本地视频读取失败，请确认本地服务正在运行'

// The local service's file of a work, when its video lives on the member's machine.
export function localVideoOf(work: WorkItem): string {
  const address = (work.downloadUrl || work.previewUrl).trim()
  return work.mediaType === 'video' && isOnOwnNetwork(address) ? address : ''
}

// No buyer can reach a file on the member's machine: it goes to the platform
// first and the material names the platform's copy.
export async function withPlatformCopy(work: WorkItem): Promise<WorkItem> {
  const address = localVideoOf(work)
  if (!address) return work
  const response = await send(address, {})
  if (!response.ok) throw new Error(LOCAL_VIDEO_UNREADABLE)
  const content = await response.blob()
  const name = `video${/\.(?:mp4|webm|mov)$/i.exec(new URL(address).pathname)?.[0].toLowerCase() ?? '.mp4'}`
  const file = new File([content], name, { type: content.type.startsWith('video/') ? content.type : 'video/mp4' })
  const answer = await materialsApi.upload(file)
  const copy = mediaUrl(isRecord(answer) ? answer.url : '')
  if (!copy) throw new Error('视频上传失败')
  return { ...work, previewUrl: copy, downloadUrl: copy }
}
