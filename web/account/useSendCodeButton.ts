// The "发送验证码" button of the sign-in and security forms: one request at a
// time, then 60 seconds of countdown on its label.
import { computed, ref } from 'vue'
import { useCountdown } from '@/core/useCountdown'

export const SEND_CODE_SECONDS = 60

export function useSendCodeButton() {
  const countdown = useCountdown()
  const sending = ref(false)
  const label = computed(() => (countdown.running.value ? `${countdown.seconds.value}s` : sending.value ? '发送中...' : '发送验证码'))
  const disabled = computed(() => countdown.running.value || sending.value)

  // The button says 发送中 while the request runs; only a sent code starts the countdown.
  async function whileSending<T>(request: () => Promise<T>): Promise<T> {
    sending.value = true
    try {
      const answer = await request()
      countdown.start(SEND_CODE_SECONDS)
      return answer
    } finally {
      sending.value = false
    }
  }

  return { seconds: countdown.seconds, sending, label, disabled, whileSending, reset: countdown.stop }
}
