// Share tokens ("口令"): short texts members paste outside the application that
// name a creator (by invite code) or one material.
import { publicSiteBase } from '../../platform'
import { isValidInviteCode, normalizeInviteCode } from '../../inviteCode'

export type ShareToken =
  | { kind: 'author'; inviteCode: string; raw: string }
  | { kind: 'material'; materialKey: string; raw: string }

const MATERIAL_KEY = /^mat-[a-z0-9]{12}$/
// Marker letters are read without regard to case; the key is lower-cased after.
const MATERIAL_TOKEN = /#QW(mat-[a-z0-9]{12})Q#/i
const AUTHOR_TOKEN = /#Q([0-9]{6})Q#/i
const SHARE_LABEL = 'QEL AI 口令'

export function isMaterialKey(text: string): boolean {
  return MATERIAL_KEY.test(text)
}

export function creatorToken(code: string): string {
  const normalized = normalizeInviteCode(code)
  if (!isValidInviteCode(normalized)) throw new Error('邀请码无效')
  return `#Q${normalized}Q#`
}

export function materialToken(key: string): string {
  const normalized = (key ?? '').trim().toLowerCase()
  if (!isMaterialKey(normalized)) throw new Error('素材标识无效')
  return `#QW${normalized}Q#`
}

function siteAddress(site?: string): string {
  return (site ?? publicSiteBase ?? '').trim().replace(/\/$/, '')
}

export function creatorShareText(code: string, site?: string): string {
  return `【${SHARE_LABEL}】先复制本段，再打开 ${siteAddress(site)} 查看全部作品\n${creatorToken(code)}`
}

export function materialShareText(key: string, site?: string): string {
  return `【${SHARE_LABEL}】先复制本段，再打开 ${siteAddress(site)} 查看作品\n${materialToken(key)}`
}

// A text must carry an upper-case "#Q" before anything counts; a material token
// wins over a creator token in the same text.
export function parseShareToken(text: string | null | undefined): ShareToken | null {
  const value = text ?? ''
  if (!value.includes('#Q')) return null
  const material = MATERIAL_TOKEN.exec(value)
  if (material) return { kind: 'material', materialKey: material[1].toLowerCase(), raw: material[0] }
  const author = AUTHOR_TOKEN.exec(value)
  if (author) return { kind: 'author', inviteCode: author[1], raw: author[0] }
  return null
}

export function sameToken(a: ShareToken | null, b: ShareToken | null): boolean {
  return !!a && !!b && a.raw.toLowerCase() === b.raw.toLowerCase()
}
