// What the sign-in page shares with its panels, and the one way a panel submits.
import { inject, provide, watch, type InjectionKey, type Ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import type { LegalKind } from './LegalDocumentDialog.vue'
import { failureText } from '../failureText'
import type { LoginPolicyHandle } from './loginPolicy'
import { useCaptcha, type Captcha } from './useCaptcha'

export interface LoginContext {
  policy: LoginPolicyHandle
  // Aborted once the member is signed in or the page is gone (signInGate.ts).
  signal: AbortSignal
  // The invite code from the page address, locked in both registration forms.
  lockedInvite: Readonly<Ref<string | null>>
  showLegal: (kind: LegalKind) => void
  // A flow has signed the member in: its success text, then on to the target.
  signedIn: (message: string) => void
}

export interface EmailForm {
  email: string
  password: string
  remember: boolean
}

const key: InjectionKey<LoginContext> = Symbol('login')

export function provideLoginContext(context: LoginContext): void {
  provide(key, context)
}

export function useLoginContext(): LoginContext {
  const context = inject(key)
  if (!context) throw new Error('a sign-in panel outside the sign-in page')
  return context
}

// A form's captcha, loaded whenever the form becomes the active one.
export function useFormCaptcha(context: LoginContext, active: () => boolean): Captcha {
  const captcha = useCaptcha(context.policy)
  watch(
    active,
    (now) => {
      if (now) void captcha.refresh()
    },
    { immediate: true },
  )
  return captcha
}

interface SubmitOptions {
  busy: Ref<boolean>
  // refreshed after a failed request
  captcha: Captcha
  // shown when the failure has no text of its own
  fallback: string
}

// One submission of a form: one at a time, and a failure shown with the form left as
// it is. Once the member is signed in by another flow, or the page is gone, nothing
// of a late answer is shown.
export async function submitForm(
  context: LoginContext,
  { busy, captcha, fallback }: SubmitOptions,
  work: () => Promise<void>,
): Promise<void> {
  if (busy.value || context.signal.aborted) return
  busy.value = true
  try {
    await work()
  } catch (error) {
    if (context.signal.aborted) return
    ElMessage.error(failureText(error, fallback))
    void captcha.load()
  } finally {
    busy.value = false
  }
}
