// A "发送验证码" button: sends the e-mail code and counts 60 seconds down.
import { computed, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import { apiRequest } from '@/core/platform'
import { useCountdown } from '@/core/useCountdown'
import { failureText } from './loginPolicy'
import type { Captcha } from './useCaptcha'

export const SEND_CODE_SECONDS = 60
export const DEV_MODE_NOTE = '开发模式：验证码已写入服务端日志，请让运维查看 online-agent 控制台。'

interface SendCodeOptions {
  path: string
  captcha: Captcha
  email: () => string
  // QR registration sends for the scanned ticket.
  ticket?: () => string
  // Once aborted (signed in, page gone) a late answer shows nothing.
  signal?: AbortSignal
}

export function useSendCode(options: SendCodeOptions) {
  const countdown = useCountdown()
  const seconds = countdown.seconds
  const sending = ref(false)
  const devNote = ref('')

  const label = computed(() => (seconds.value > 0 ? `${seconds.value}s` : sending.value ? '发送中...' : '发送验证码'))
  const disabled = computed(() => seconds.value > 0 || sending.value)

  async function send(): Promise<void> {
    if (disabled.value) return
    const ticket = options.ticket?.()
    if (options.ticket && !ticket) {
      ElMessage.warning('请先刷新二维码并扫码')
      return
    }
    const email = options.email().trim()
    if (!email) {
      ElMessage.warning('请输入邮箱')
      return
    }
    sending.value = true
    try {
      await options.captcha.ensureReady()
      const body = { ...(options.ticket ? { ticket } : {}), email, ...options.captcha.fields() }
      const answer = (await apiRequest(options.path, 'POST', body, { signal: options.signal })) as {
        devMode?: boolean
      } | null
      countdown.start(SEND_CODE_SECONDS)
      devNote.value = answer?.devMode === true ? DEV_MODE_NOTE : ''
      ElMessage.success('验证码已发送，请查收邮箱')
    } catch (error) {
      if (options.signal?.aborted) return
      ElMessage.error(failureText(error, '验证码发送失败'))
    } finally {
      sending.value = false
    }
    void options.captcha.load()
  }

  return { seconds, sending, devNote, label, disabled, send }
}
