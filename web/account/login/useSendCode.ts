// The sign-in page's "发送验证码": checks the form, then sends the e-mail code
// with the captcha's fields.
import { ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import { apiRequest } from '@/core/platform'
import { failureText } from '../failureText'
import { useSendCodeButton } from '../useSendCodeButton'
import type { Captcha } from './useCaptcha'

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
  const button = useSendCodeButton()
  const devNote = ref('')

  async function send(): Promise<void> {
    if (button.disabled.value) return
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
    try {
      const answer = (await button.whileSending(async () => {
        await options.captcha.ensureReady()
        const body = { ...(options.ticket ? { ticket } : {}), email, ...options.captcha.fields() }
        return apiRequest(options.path, 'POST', body, { signal: options.signal })
      })) as { devMode?: boolean } | null
      devNote.value = answer?.devMode === true ? DEV_MODE_NOTE : ''
      ElMessage.success('验证码已发送，请查收邮箱')
    } catch (error) {
      if (options.signal?.aborted) return
      ElMessage.error(failureText(error, '验证码发送失败'))
    }
    void options.captcha.load()
  }

  const { seconds, sending, label, disabled } = button
  return { seconds, sending, devNote, label, disabled, send }
}
