// The member's referral figures, shared by the profile and referral panels and the settings column.
import { computed, shallowRef, watch } from 'vue'
import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'
import { memberSession, patchMemberSession } from '@/core/session'
import { profilePatch, readFigures, type ReferralFigures } from './referralRules'

// The last answer, for the token it was asked with.
const loaded = shallowRef<{ token: string; figures: ReferralFigures } | null>(null)
let generation = 0

// Until an answer for this session came, the stored profile stands in.
export const referralFigures = computed<ReferralFigures>(() => {
  const session = memberSession.value
  const answer = loaded.value
  if (answer && session && answer.token === session.token) return answer.figures
  return readFigures(null, session?.profile)
})

export const referralLoaded = computed(() => loaded.value !== null && loaded.value.token === memberSession.value?.token)

export async function loadReferralFigures(): Promise<void> {
  const token = memberSession.value?.token
  if (!token) return
  const mine = ++generation
  let answer: unknown
  try {
    answer = await apiRequest('/api/client/account/referral', 'GET')
  } catch {
    answer = null
  }
  // without an answer the profile keeps standing in
  if (!isRecord(answer) || mine !== generation || memberSession.value?.token !== token) return
  const profile = memberSession.value?.profile
  loaded.value = { token, figures: readFigures(answer, profile) }
  const patch = profilePatch(answer, profile)
  if (patch) patchMemberSession({ profile: { ...memberSession.value?.profile, ...patch } })
}

// A binding or unbinding made here shows at once, before the figures are asked again.
export function markWechatBound(bound: boolean): void {
  const token = memberSession.value?.token
  if (!token) return
  loaded.value = { token, figures: { ...referralFigures.value, wechatBound: bound } }
}

// Loads the figures while signed in, and again whenever the token changes.
export function useReferralFigures(onLoaded?: () => void) {
  watch(
    () => memberSession.value?.token,
    async (token) => {
      if (!token) return
      await loadReferralFigures()
      onLoaded?.()
    },
    { immediate: true },
  )
  return { figures: referralFigures, reload: loadReferralFigures }
}
