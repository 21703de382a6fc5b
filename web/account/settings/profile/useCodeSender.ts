// A send-code button of the security dialogs: one request at a time, then 60 seconds
// of countdown on the button.
import { computed, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'
import { failureText } from '../../login/loginPolicy'
import { useCountdown } from '@/core/useCountdown'

export const RESEND_SECONDS = 60

export function useCodeSender() {
  const countdown = useCountdown()
  const sending = ref(false)
  const label = computed(() => (countdown.running.value ? `${countdown.seconds.value}s` : sending.value ? '发送中...' : '发送验证码'))
  const disabled = computed(() => countdown.running.value || sending.value)

  // `devNote`: the info shown when the server answers in development mode.
  async function send(path: string, body: Record<string, unknown>, devNote: string): Promise<void> {
    if (disabled.value) return
    sending.value = true
    try {
      const answer = await apiRequest(path, 'POST', body)
      ElMessage.success('验证码已发送')
      countdown.start(RESEND_SECONDS)
      if (isRecord(answer) && answer.devMode === true) ElMessage.info(devNote)
    } catch (error) {
      ElMessage.error(failureText(error, '验证码发送失败'))
    } finally {
      sending.value = false
    }
  }

  return { label, disabled, sending, send, reset: countdown.stop }
}
