// One image captcha per form: whether it shows, its id and picture, the answer.
import { computed, onBeforeUnmount, reactive } from 'vue'
import { apiRequest } from '@/core/platform'
import { failureText } from '../failureText'
import type { LoginPolicyHandle } from './loginPolicy'

interface CaptchaAnswer {
  enabled?: boolean
  captchaId?: string
  imageBase64?: string
}

export type CaptchaFields = { captchaId: string; captchaCode: string } | Record<string, never>

export function useCaptcha(policy: LoginPolicyHandle) {
  const state = reactive({
    wanted: null as boolean | null,
    enabled: false,
    id: '',
    image: '',
    answer: '',
    error: '',
    loading: false,
  })
  // A later load wins over an earlier one still under way.
  let generation = 0
  onBeforeUnmount(() => {
    generation++
  })

  const shown = computed(
    () =>
      (!(policy.state.loaded && !policy.state.captchaWanted) && state.enabled) ||
      state.wanted === true ||
      state.error !== '',
  )

  async function load(): Promise<void> {
    const mine = ++generation
    state.error = ''
    state.loading = true
    try {
      const answer = ((await apiRequest('/api/client/auth/captcha', 'GET')) ?? {}) as CaptchaAnswer
      if (mine !== generation) return
      if (!answer.enabled) {
        state.enabled = false
        state.id = ''
        state.image = ''
        state.answer = ''
        if (!policy.state.loaded) state.wanted = false
        return
      }
      state.enabled = true
      state.id = String(answer.captchaId ?? '')
      state.image = String(answer.imageBase64 ?? '')
      state.answer = ''
      if (!state.image) state.error = '验证码图片为空，请点击右侧刷新'
    } catch (error) {
      if (mine !== generation) return
      state.id = ''
      state.image = ''
      state.wanted = true
      state.error = failureText(error, '验证码加载失败，请点击图片重试')
    } finally {
      if (mine === generation) state.loading = false
    }
  }

  // When the form is created or becomes the active one: the policy first, then a captcha.
  async function refresh(): Promise<void> {
    await policy.ensure()
    state.wanted = policy.state.captchaWanted
    await load()
  }

  // Before a request: the policy is known and a shown captcha has an id.
  async function ensureReady(): Promise<void> {
    if (!policy.state.loaded) {
      await policy.ensure()
      state.wanted = policy.state.captchaWanted
    }
    if (shown.value && !state.id) await load()
  }

  function fields(): CaptchaFields {
    if (!shown.value || !state.id) return {}
    return { captchaId: state.id, captchaCode: state.answer.trim() }
  }

  return { state, shown, load, refresh, ensureReady, fields }
}

export type Captcha = ReturnType<typeof useCaptcha>
