// Poster templates, their background addresses, the custom background check and the file name.
import { platformBase } from '@/core/platform'
import { isRecord } from '@/core/record'

export interface PosterTemplate {
  id: string
  name: string
  imageUrl: string
}

export const DEFAULT_BACKGROUND = '/invite/poster-bg.jpg'

export const BUILT_IN_TEMPLATES: readonly PosterTemplate[] = [
  { id: 'default-1', name: '默认海报 1', imageUrl: DEFAULT_BACKGROUND },
  { id: 'default-2', name: '默认海报 2', imageUrl: __POSTER_BG_2__ },
]

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : ''
}

// The server's templates; the built-in ones when it has none (or the request failed: null).
export function readTemplates(answer: unknown): PosterTemplate[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.items) ? answer.items : []
  const templates = list
    .filter(isRecord)
    .map((t, i) => ({
      id: text(t.id) || `poster-${i + 1}`,
      name: text(t.name) || `分享海报 ${i + 1}`,
      imageUrl: text(t.imageUrl),
    }))
    .filter((t) => t.imageUrl)
  return templates.length ? templates : [...BUILT_IN_TEMPLATES]
}

// Full addresses stand; a path is on the platform server, joined with exactly one "/".
export function backgroundAddress(imageUrl: string, base: string = platformBase): string {
  const value = imageUrl.trim()
  if (/^(?:https?|data|blob):/i.test(value)) return value
  return `${base.replace(/\/+$/, '')}/${value.replace(/^\/+/, '')}`
}

// Built-in backgrounds ship with the front end: they are served beside the page.
export function templateBackground(template: PosterTemplate, base: string = platformBase): string {
  return BUILT_IN_TEMPLATES.some((t) => t.id === template.id && t.imageUrl === template.imageUrl)
    ? template.imageUrl
    : backgroundAddress(template.imageUrl, base)
}

export const BACKGROUND_TYPES = 'image/jpeg,image/png,image/webp'
export const BACKGROUND_LIMIT = 5242880

export function backgroundFileProblem(file: { type: string; size: number }): string {
  if (!file.type.startsWith('image/')) return '请上传图片文件'
  if (file.size > BACKGROUND_LIMIT) return '背景图不能超过 5MB'
  return ''
}

export function posterFileName(inviteCode: string, now: number = Date.now()): string {
  return `qel-invite-poster-${inviteCode || now}.jpg`
}
