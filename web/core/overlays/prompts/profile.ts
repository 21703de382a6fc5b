// What the prompts know about a member: missing profile fields and 7-day dismissals.
import type { MemberProfile } from '../../session'
import { readStored, writeStored } from '../../storage'

export type ProfileField = 'nickname' | 'avatar'

export const profileFieldLabels: Record<ProfileField, string> = { nickname: '昵称', avatar: '头像' }

function filled(value: unknown): boolean {
  return typeof value === 'string' ? value.trim() !== '' : value !== undefined && value !== null && String(value).trim() !== ''
}

export function missingProfileFields(profile: MemberProfile | null | undefined): ProfileField[] {
  if (!profile) return []
  const missing: ProfileField[] = []
  if (!filled(profile.nickname)) missing.push('nickname')
  if (!filled(profile.avatar)) missing.push('avatar')
  return missing
}

export const isProfileIncomplete = (profile: MemberProfile | null | undefined) => missingProfileFields(profile).length > 0

export const DISMISS_DAYS_MS = 604_800_000
export const PROFILE_DISMISS_PREFIX = 'qel-desktop:profile-setup-dismissed:'
export const WECHAT_BIND_DISMISS_KEY = 'qel-desktop:wechat-mp-bind-dismissed'

// A missing, zero or unreadable time counts as not dismissed.
export function dismissedRecently(key: string, now = Date.now()): boolean {
  const at = Number(readStored(key))
  return Number.isFinite(at) && at > 0 && now - at < DISMISS_DAYS_MS
}

export function storeDismissal(key: string, now = Date.now()): void {
  writeStored(key, String(now))
}

export const AVATAR_TYPES = 'image/jpeg,image/png,image/webp'
export const AVATAR_LIMIT = 1_048_576

// The warning for a picked avatar file, or none when it may be uploaded.
export function avatarFileProblem(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith('image/')) return '请选择图片文件'
  if (file.size > AVATAR_LIMIT) return '头像请小于 1MB'
  return null
}
