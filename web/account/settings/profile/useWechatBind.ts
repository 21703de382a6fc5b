// Binding the WeChat service account from the profile: the shared binding flow, with its
// toasts, the member data refreshed once bound, and the code forgotten when the session ends.
import { watch } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { useWechatMpBinding } from '@/core/overlays/prompts'
import { memberSession, refreshMemberData } from '@/core/session'

export function useWechatBind(onBound: () => void) {
  const binding = useWechatMpBinding({
    onBound: () => {
      ElMessage.success('微信服务号绑定成功')
      onBound()
      void refreshMemberData().catch(() => undefined)
    },
    onError: (text) => ElMessage.error(text),
  })

  watch(
    () => memberSession.value?.token,
    () => binding.reset(),
  )

  const { record, qrImage, statusText: status, creating, makeCode, reset: forget } = binding
  return { record, qrImage, status, creating, makeCode, forget }
}
