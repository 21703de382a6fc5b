import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'
import { patchMemberSession, type MemberProfile } from '@/core/session'

// Saves nickname and avatar together, as the server wants both; the answer is the new profile.
export async function saveProfile(nickname: string, avatar: string): Promise<void> {
  const profile = await apiRequest('/api/client/account/profile', 'POST', { nickname, avatar })
  if (isRecord(profile)) patchMemberSession({ profile: profile as MemberProfile })
}
