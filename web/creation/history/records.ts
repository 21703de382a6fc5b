// The image and video history records: what the server's task list and the
// stored lists turn into, and how the two are merged.
import { isRecord } from '@/core/record'
import { extractImages, extractVideoUrl, normalizeImageList, type GeneratedImage } from '../tasks'

export type HistoryStatus = 'pending' | 'processing' | 'success' | 'failed'

export interface HistoryRecordBase {
  id: string
  taskId?: string
  status: HistoryStatus
  progress: number
  progressMessage: string
  error: string
  prompt: string
  createdAt: string
}

export type ImageHistoryMode = 'text2image' | 'image2image'
export type ImageResolution = '0.5k' | '1k' | '2k' | '4k'
export type ImageQuality = 'low' | 'medium' | 'high'
export type ImageOutputFormat = 'jpeg' | 'png'

export interface ImageHistoryRecord extends HistoryRecordBase {
  mode: ImageHistoryMode
  size: string
  resolution?: ImageResolution
  quality?: ImageQuality
  outputFormat?: ImageOutputFormat
  count: number
  images: GeneratedImage[]
}

export type VideoHistoryMode = 'text2video' | 'image2video' | 'video2video'

export interface VideoHistoryRecord extends HistoryRecordBase {
  mode: VideoHistoryMode
  negativePrompt: string
  resolution: string
  aspectRatio: string
  duration: string
  seed: string
  modelId: string
  videoUrl: string
}

export const HISTORY_LIMIT = 80

// Field rules

// Objects and lists are not text: they read as missing rather than "[object Object]".
export function textOf(value: unknown): string {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value).trim()
  return ''
}

export function normalizeCreatedAt(value: unknown, now: () => Date = () => new Date()): string {
  const text = textOf(value)
  if (!text) return now().toISOString()
  return text.includes('T') ? text : text.replace(' ', 'T')
}

const STATUSES: readonly string[] = ['pending', 'processing', 'success', 'failed']

export function normalizeStatus(value: unknown, hasResult: boolean): HistoryStatus {
  const text = textOf(value)
  if (STATUSES.includes(text)) return text as HistoryStatus
  return hasResult ? 'success' : 'processing'
}

function finiteNumber(value: unknown): number | undefined {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return undefined
  const n = Number(value)
  return Number.isFinite(n) ? n : undefined
}

export function normalizeProgress(value: unknown, complete: boolean): number {
  const n = finiteNumber(value)
  if (n === undefined) return complete ? 100 : 0
  return Math.min(100, Math.max(0, n))
}

export function normalizeImageResolution(value: unknown): ImageResolution | undefined {
  const text = textOf(value).toLowerCase()
  if (text.includes('0.5')) return '0.5k'
  return text === '1k' || text === '2k' || text === '4k' ? text : undefined
}

function pick<T extends string>(value: unknown, allowed: readonly T[]): T | undefined {
  const text = textOf(value).toLowerCase()
  return (allowed as readonly string[]).includes(text) ? (text as T) : undefined
}

function positiveCount(...candidates: unknown[]): number {
  for (const candidate of candidates) {
    if (candidate === null || candidate === undefined) continue
    const n = finiteNumber(candidate)
    return n !== undefined && n > 0 ? n : 1
  }
  return 1
}

function optionalTaskId(value: unknown): { taskId?: string } {
  const taskId = textOf(value)
  return taskId ? { taskId } : {}
}

// Record builders

interface Source {
  id: string
  taskId?: string
  // where status, progress, progressMessage, error and createdAt are read
  fields: Record<string, unknown>
  params: Record<string, unknown>
  hasResult: boolean
  complete: boolean
}

function baseRecord(s: Source): HistoryRecordBase {
  return {
    id: s.id,
    ...(s.taskId ? { taskId: s.taskId } : {}),
    status: normalizeStatus(s.fields.status, s.hasResult),
    progress: normalizeProgress(s.fields.progress, s.complete),
    progressMessage: textOf(s.fields.progressMessage),
    error: textOf(s.fields.error),
    prompt: textOf(s.params.prompt),
    createdAt: normalizeCreatedAt(s.fields.createdAt),
  }
}

function imageRecord(s: Source, count: number, images: GeneratedImage[]): ImageHistoryRecord {
  const record: ImageHistoryRecord = {
    ...baseRecord(s),
    mode: textOf(s.params.mode) === 'image2image' ? 'image2image' : 'text2image',
    size: textOf(s.params.size) || '9:16',
    count,
    images,
  }
  const resolution = normalizeImageResolution(s.params.resolution)
  const quality = pick(s.params.quality, ['low', 'medium', 'high'] as const)
  const outputFormat = pick(s.params.outputFormat, ['jpeg', 'png'] as const)
  if (resolution) record.resolution = resolution
  if (quality) record.quality = quality
  if (outputFormat) record.outputFormat = outputFormat
  return record
}

function videoRecord(s: Source, videoUrl: string): VideoHistoryRecord {
  const mode = textOf(s.params.mode)
  return {
    ...baseRecord(s),
    mode: mode === 'image2video' || mode === 'video2video' ? mode : 'text2video',
    negativePrompt: textOf(s.params.negativePrompt),
    resolution: textOf(s.params.resolution) || '720p',
    aspectRatio: textOf(s.params.aspectRatio) || '16:9',
    duration: textOf(s.params.duration) || '8',
    seed: textOf(s.params.seed),
    modelId: textOf(s.params.modelId),
    videoUrl,
  }
}

// From the server's task list

export function imageHistoryFromServerTask(item: unknown): ImageHistoryRecord | null {
  if (!isRecord(item)) return null
  const taskId = textOf(item.taskId)
  if (!taskId) return null
  const request = isRecord(item.request) ? item.request : {}
  const images = extractImages(item.result)
  const params = { ...request, outputFormat: request.output_format ?? request.outputFormat }
  const source = { id: taskId, taskId, fields: item, params, hasResult: images.length > 0, complete: textOf(item.status) === 'success' }
  return imageRecord(source, positiveCount(request.n, item.count, images.length || undefined), images)
}

export function videoHistoryFromServerTask(item: unknown): VideoHistoryRecord | null {
  if (!isRecord(item)) return null
  const taskId = textOf(item.taskId)
  if (!taskId) return null
  const videoUrl = extractVideoUrl(item.result)
  const params = isRecord(item.request) ? item.request : {}
  const source = { id: taskId, taskId, fields: item, params, hasResult: videoUrl !== '', complete: textOf(item.status) === 'success' }
  return videoRecord(source, videoUrl)
}

// From the stored list

function storedIdentity(value: unknown): { stored: Record<string, unknown>; id: string; taskId?: string } | null {
  if (!isRecord(value)) return null
  const id = textOf(value.id) || textOf(value.taskId)
  if (!id) return null
  return { stored: value, id, ...optionalTaskId(value.taskId) }
}

// A record that has neither a result nor a task to ask about, and did not fail, is of no use.
function keepStored(hasResult: boolean, taskId: string | undefined, status: unknown): boolean {
  return hasResult || taskId !== undefined || textOf(status) === 'failed'
}

export function imageHistoryFromStored(value: unknown): ImageHistoryRecord | null {
  const identity = storedIdentity(value)
  if (!identity) return null
  const { stored, id, taskId } = identity
  const images = normalizeImageList(stored.images)
  const hasResult = images.length > 0
  if (!keepStored(hasResult, taskId, stored.status)) return null
  const source = { id, taskId, fields: stored, params: stored, hasResult, complete: hasResult }
  return imageRecord(source, positiveCount(stored.count, images.length || undefined), images)
}

export function videoHistoryFromStored(value: unknown): VideoHistoryRecord | null {
  const identity = storedIdentity(value)
  if (!identity) return null
  const { stored, id, taskId } = identity
  const videoUrl = textOf(stored.videoUrl)
  const hasResult = videoUrl !== ''
  if (!keepStored(hasResult, taskId, stored.status)) return null
  return videoRecord({ id, taskId, fields: stored, params: stored, hasResult, complete: hasResult }, videoUrl)
}

// Merge

function time(record: HistoryRecordBase): number {
  const t = Date.parse(record.createdAt)
  return Number.isNaN(t) ? 0 : t
}

// Server records win; a local record survives only while it names a task the
// server did not list (it may be too new, or the list may be cut short).
export function mergeHistory<R extends HistoryRecordBase>(local: R[], server: R[]): R[] {
  const byId = new Map<string, R>()
  for (const record of server) if (!byId.has(record.id)) byId.set(record.id, record)
  for (const record of local) if (record.taskId && !byId.has(record.id)) byId.set(record.id, record)
  return [...byId.values()].sort((a, b) => time(b) - time(a))
}

// Predicates

export function isUnfinished(record: HistoryRecordBase): boolean {
  return record.status === 'pending' || record.status === 'processing'
}

export function canRefresh(record: HistoryRecordBase, hasResult: boolean): boolean {
  return Boolean(record.taskId) && (isUnfinished(record) || record.status === 'failed' || !hasResult)
}

// List texts

const two = (n: number) => String(n).padStart(2, '0')

export function historyTime(createdAt: string): string {
  const date = new Date(createdAt)
  if (!createdAt || Number.isNaN(date.getTime())) return '--'
  return `${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`
}

export function historyMetaLine(record: HistoryRecordBase, parts: string[]): string {
  const lead = isUnfinished(record) ? [`生成中 ${Math.round(record.progress)}%`] : record.status === 'failed' ? ['失败'] : []
  return [...lead, ...parts, historyTime(record.createdAt)].filter((p) => p !== '').join(' · ')
}
