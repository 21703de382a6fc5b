// The platform's sign-in policy, read once per page. A failed read means: captcha
// wanted, no invite required, QR sign-in on.
import { reactive } from 'vue'
import { apiRequest } from '@/core/platform'

interface PolicyAnswer {
  captchaEnabled?: boolean
  inviteRequired?: boolean
  wechatMpQrLoginEnabled?: boolean
}

export interface LoginPolicy {
  loaded: boolean
  captchaWanted: boolean
  inviteRequired: boolean
  qrLoginEnabled: boolean
}

export function createLoginPolicy() {
  const state = reactive<LoginPolicy>({ loaded: false, captchaWanted: true, inviteRequired: false, qrLoginEnabled: true })
  let reading: Promise<void> | null = null

  function ensure(): Promise<void> {
    reading ??= (async () => {
      try {
        const answer = ((await apiRequest('/api/client/auth/policy', 'GET')) ?? {}) as PolicyAnswer
        state.captchaWanted = answer.captchaEnabled !== false
        state.inviteRequired = answer.inviteRequired === true
        state.qrLoginEnabled = answer.wechatMpQrLoginEnabled !== false
      } catch {
        state.captchaWanted = true
        state.inviteRequired = false
        state.qrLoginEnabled = true
      }
      state.loaded = true
    })()
    return reading
  }

  return { state, ensure }
}

export type LoginPolicyHandle = ReturnType<typeof createLoginPolicy>
