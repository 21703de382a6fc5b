// Displayable results out of a task result, whatever shape the service gave it.
import { isRecord } from '@/core/record'

export interface GeneratedImage {
  url: string
  revisedPrompt?: string
}

export interface GeneratedCharacter {
  username: string
  profilePictureUrl: string
  characterId: string
}

type Json = Record<string, unknown>

const obj = (value: unknown): Json => (isRecord(value) ? value : {})
const first = (value: unknown): unknown => (Array.isArray(value) ? value[0] : undefined)
const isWebAddress = (text: string) => text.startsWith('http://') || text.startsWith('https://')

// An address exactly as stored: no trimming, lower-case scheme.
function address(value: unknown): string {
  return typeof value === 'string' && isWebAddress(value) ? value : ''
}

function firstAddress(record: unknown, keys: string[]): string {
  const source = obj(record)
  for (const key of keys) {
    const found = address(source[key])
    if (found) return found
  }
  return ''
}

export function normalizeImageList(list: unknown): GeneratedImage[] {
  if (!Array.isArray(list)) return []
  const images: GeneratedImage[] = []
  for (const item of list) {
    if (typeof item === 'string') {
      const url = item.trim()
      if (isWebAddress(url)) images.push({ url })
      continue
    }
    if (!isRecord(item)) continue
    const raw = isRecord(item.url) ? item.url.url : item.url
    const url = typeof raw === 'string' ? raw.trim() : ''
    if (!isWebAddress(url)) continue
    const image: GeneratedImage = { url }
    if (item.revisedPrompt !== undefined && item.revisedPrompt !== null && item.revisedPrompt !== '') {
      image.revisedPrompt = String(item.revisedPrompt)
    }
    images.push(image)
  }
  return images
}

export function extractImages(result: unknown): GeneratedImage[] {
  const r = obj(result)
  const raw = obj(r.raw)
  for (const list of [r.images, raw.data, obj(raw.result).data]) {
    const images = normalizeImageList(list)
    if (images.length) return images
  }
  const url = firstAddress(raw, ['url', 'image_url', 'imageUrl'])
  return url ? [{ url }] : []
}

const VIDEO_KEYS = ['url', 'videoUrl', 'video_url']

export function extractVideoUrl(result: unknown): string {
  const r = obj(result)
  const raw = obj(r.raw)
  return (
    firstAddress(r, ['videoUrl', 'video_url', 'url']) ||
    firstAddress(first(r.videos), VIDEO_KEYS) ||
    firstAddress(raw, ['videoUrl', 'video_url', 'url']) ||
    firstAddress(first(obj(raw.result).data), VIDEO_KEYS) ||
    firstAddress(first(raw.data), VIDEO_KEYS)
  )
}

function text(value: unknown): string {
  return value === null || value === undefined ? '' : String(value)
}

export function extractCharacters(result: unknown): GeneratedCharacter[] {
  const r = obj(result)
  const nested = obj(obj(obj(r.raw).result).data).characters
  const list = Array.isArray(r.characters) ? r.characters : Array.isArray(nested) ? nested : []
  return list
    .filter(isRecord)
    .map((c) => ({
      username: text(c.username).trim(),
      profilePictureUrl: text(c.profilePictureUrl ?? c.profile_picture_url),
      characterId: text(c.characterId ?? c.character_id),
    }))
    .filter((c) => c.username !== '')
}
