// The member's works, gathered from the generation histories and the server's
// works list, and matched against what the member has published.
import { normalizeCreatedAt, textOf, type ImageHistoryRecord, type VideoHistoryRecord } from '@/creation'

export type WorkSource = 'image' | 'video' | 'oral' | 'short_drama'

export interface WorkItem {
  id: string
  sourceType: WorkSource
  title: string
  prompt: string
  description: string
  previewUrl: string
  downloadUrl: string
  mediaType: 'image' | 'video'
  createdAt: string
  images?: string[]
  imageCount?: number
  publishedMaterialKey?: string
}

const TYPE_LABELS: Record<string, string> = { image: '图片', video: '视频', oral: '口播', short_drama: '短剧' }

export function typeLabel(sourceType: string): string {
  return TYPE_LABELS[sourceType] ?? sourceType
}

const TITLE_LIMIT = 36

export function workTitle(text: string, sourceType: string): string {
  const fallback = `${typeLabel(sourceType)}作品`
  const first = (text ?? '').trim().split(/\r?\n|\r|(?=【)/)[0] ?? ''
  const line = first.replace(/\s+/g, ' ').trim()
  if (!line) return fallback
  const chars = [...line]
  return chars.length <= TITLE_LIMIT ? line : chars.slice(0, TITLE_LIMIT).join('') + '…'
}

export function isHttpUrl(value: unknown): value is string {
  return typeof value === 'string' && /^https?:\/\//i.test(value.trim())
}

export function imageWorks(records: readonly ImageHistoryRecord[]): WorkItem[] {
  const works: WorkItem[] = []
  for (const record of records) {
    if (record.status !== 'success') continue
    const images = record.images.map((image) => image.url.trim()).filter(isHttpUrl)
    if (!images.length) continue
    const work: WorkItem = {
      id: record.taskId || record.id,
      sourceType: 'image',
      title: workTitle(record.prompt, 'image'),
      prompt: record.prompt,
      description: `${record.mode === 'image2image' ? '图生图' : '文生图'} · ${record.size}`,
      previewUrl: images[0],
      downloadUrl: images[0],
      mediaType: 'image',
      createdAt: normalizeCreatedAt(record.createdAt),
    }
    if (images.length > 1) Object.assign(work, { images, imageCount: images.length })
    works.push(work)
  }
  return works
}

export function videoWorks(
  records: readonly Pick<VideoHistoryRecord, 'id' | 'prompt' | 'videoUrl' | 'createdAt'>[],
  sourceType: 'video' | 'short_drama' = 'video',
): WorkItem[] {
  return records
    .filter((record) => isHttpUrl(record.videoUrl))
    .map((record) => ({
      id: textOf(record.id),
      sourceType,
      title: workTitle(textOf(record.prompt), sourceType),
      prompt: textOf(record.prompt),
      description: sourceType === 'video' ? '视频生成' : '短剧生成',
      previewUrl: record.videoUrl.trim(),
      downloadUrl: record.videoUrl.trim(),
      mediaType: 'video',
      createdAt: normalizeCreatedAt(record.createdAt),
    }))
}

// Works-list entries: the type is read from free text.
export function listEntrySource(type: unknown): WorkSource | null {
  const text = textOf(type).toLowerCase()
  if (text.includes('图片') || text.includes('image')) return 'image'
  if (text.includes('视频') || text.includes('video')) return 'video'
  if (text.includes('口播') || text.includes('oral')) return 'oral'
  if (text.includes('短剧') || text.includes('drama')) return 'short_drama'
  return null
}

const LEADING_TAG = /^(?:AI *(?:生图|视频|对话)|文案改写)\s*[·•|｜-]\s*/i

export function withoutLeadingTag(title: string): string {
  return title.replace(LEADING_TAG, '')
}

export function listEntryWork(entry: Record<string, unknown>): WorkItem | null {
  const sourceType = listEntrySource(entry.type)
  // image and video works come from the task lists
  if (!sourceType || sourceType === 'image' || sourceType === 'video') return null
  const previewUrl = textOf(entry.previewUrl)
  if (!isHttpUrl(previewUrl)) return null
  const title = textOf(entry.title)
  const desc = textOf(entry.desc)
  const placeholder = desc.endsWith('任务记录')
  const tagged = LEADING_TAG.test(title)
  const usable = !tagged && !title.endsWith('任务记录') && [...title].length <= 48 && !placeholder && !!title
  return {
    id: textOf(entry.id),
    sourceType,
    title: usable ? title : `${typeLabel(sourceType)}作品`,
    prompt: tagged ? '' : placeholder || !desc ? title : desc,
    description: placeholder ? typeLabel(sourceType) : desc,
    previewUrl,
    downloadUrl: previewUrl,
    mediaType: 'video',
    createdAt: normalizeCreatedAt(entry.time),
  }
}

function timeOf(createdAt: string): number {
  const time = Date.parse(createdAt)
  return Number.isNaN(time) ? 0 : time
}

// One entry per source and id, the later createdAt winning (a tie goes to the
// later entry); newest first.
export function mergeWorks(works: readonly WorkItem[]): WorkItem[] {
  const byKey = new Map<string, WorkItem>()
  for (const work of works) {
    const key = `${work.sourceType}:${work.id}`
    const seen = byKey.get(key)
    if (!seen || timeOf(work.createdAt) >= timeOf(seen.createdAt)) byKey.set(key, work)
  }
  return [...byKey.values()].sort((a, b) => timeOf(b.createdAt) - timeOf(a.createdAt))
}

export function normalizeUrlKey(address: string): string {
  try {
    const url = new URL(address)
    return (url.origin + url.pathname).toLowerCase()
  } catch {
    return address.split(/[?#]/)[0].toLowerCase()
  }
}

export interface PublishedMaterial {
  materialKey?: string
  status?: string
  sourceType?: string
  sourceRef?: string
  previewUrl?: string
  downloadUrl?: string
  downloadUrls?: unknown[]
  images?: unknown[]
}

export function markPublished(works: readonly WorkItem[], published: readonly PublishedMaterial[]): WorkItem[] {
  const keys = new Map<string, string>()
  const remember = (key: string, value: string) => {
    if (!keys.has(key)) keys.set(key, value)
  }
  for (const item of published) {
    const status = textOf(item.status)
    const key = textOf(item.materialKey)
    if ((status && status !== 'published') || !key) continue
    const source = textOf(item.sourceType)
    const ref = textOf(item.sourceRef)
    if (source || ref) remember(`${source}:${ref}`, key)
    const addresses = [item.previewUrl, item.downloadUrl, ...(item.downloadUrls ?? []), ...(item.images ?? [])]
    for (const address of addresses) {
      if (!isHttpUrl(address)) continue
      const urlKey = normalizeUrlKey(address.trim())
      if (urlKey) remember(`${source}:${urlKey}`, key)
    }
  }
  return works.map((work) => {
    let key = keys.get(`${work.sourceType}:${work.id}`)
    if (!key) {
      for (const address of [work.previewUrl, work.downloadUrl, ...(work.images ?? [])]) {
        key = address ? keys.get(`${work.sourceType}:${normalizeUrlKey(address)}`) : undefined
        if (key) break
      }
    }
    return { ...work, publishedMaterialKey: key }
  })
}
