// The page's sign-in flows (QR scan, e-mail, bind, registration) may be under way
// together. The first that signs the member in wins; from then on, and once the
// page is gone, every other flow's answer is dropped: no second session, toast or
// remembered record.
import { onScopeDispose, watch } from 'vue'
import { memberSession } from '@/core/session'

export function useSignInGate(): AbortSignal {
  const controller = new AbortController()
  // sync: the other flows are cut off in the same step that stores the session.
  watch(
    () => memberSession.value?.token,
    (token) => {
      if (token) controller.abort()
    },
    { flush: 'sync' },
  )
  onScopeDispose(() => controller.abort())
  return controller.signal
}
