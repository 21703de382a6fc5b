// What the share-token prompt shows about the token's target before it is opened.
import { apiRequest, sharedMediaUrl } from '../../platform'
import type { ShareToken } from './shareToken'

export interface TokenPreview {
  title: string
  subtitle: string
  cover: string
  coverIsVideo: boolean
}

type Row = Record<string, unknown>

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

export function isVideoCover(mediaType: unknown, url: string): boolean {
  if (mediaType === 'video') return true
  if (mediaType === 'image') return false
  return /\.(?:mp4|webm|mov)$/i.test(url.split('?')[0])
}

function withCover(title: string, subtitle: string, row: Row): TokenPreview {
  const cover = sharedMediaUrl(row.previewUrl)
  return { title, subtitle, cover, coverIsVideo: !!cover && isVideoCover(row.mediaType, cover) }
}

// A failed request leaves an author token with its code as title and a material
// token without preview (null).
export async function loadTokenPreview(token: ShareToken, signal?: AbortSignal): Promise<TokenPreview | null> {
  if (token.kind === 'material') {
    try {
      const row = await apiRequest<Row>(`/api/client/materials/${encodeURIComponent(token.materialKey)}`, 'GET', undefined, { signal })
      return withCover(text(row?.title) || '素材作品', text(row?.authorNickname), row ?? {})
    } catch {
      return null
    }
  }
  const fallback: TokenPreview = { title: `邀请码 ${token.inviteCode}`, subtitle: '', cover: '', coverIsVideo: false }
  try {
    const page = await apiRequest<Row>(
      '/api/client/materials/square',
      'GET',
      { page: 1, size: 1, keyword: token.inviteCode },
      { signal },
    )
    const items = Array.isArray(page?.items) ? (page.items as Row[]) : []
    const first = items[0]
    if (!first) return { ...fallback, subtitle: '暂无已发布作品' }
    const total = Number(page?.total) || 0
    return withCover(text(first.authorNickname) || '创作者', `共 ${total} 个作品`, first)
  } catch {
    return fallback
  }
}
