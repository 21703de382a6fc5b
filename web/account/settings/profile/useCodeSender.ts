// The send-code button of the security dialogs.
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'
import { failureText } from '../../failureText'
import { useSendCodeButton } from '../../useSendCodeButton'

export function useCodeSender() {
  const button = useSendCodeButton()

  // `devNote`: the info shown when the server answers in development mode.
  async function send(path: string, body: Record<string, unknown>, devNote: string): Promise<void> {
    if (button.disabled.value) return
    try {
      const answer = await button.whileSending(() => apiRequest(path, 'POST', body))
      ElMessage.success('验证码已发送')
      if (isRecord(answer) && answer.devMode === true) ElMessage.info(devNote)
    } catch (error) {
      ElMessage.error(failureText(error, '验证码发送失败'))
    }
  }

  const { label, disabled, sending, reset } = button
  return { label, disabled, sending, send, reset }
}
