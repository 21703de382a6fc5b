// The checks a registration or reset form passes before any request, in order.
import { normalizeInviteCode } from '@/core/inviteCode'

export const MIN_PASSWORD_LENGTH = 8

export interface PasswordForm {
  email: string
  code: string
  password: string
  confirm: string
}

export interface RegistrationInput extends PasswordForm {
  invite: string
  // The code from the page address, when the field is locked.
  lockedInvite: string | null
  inviteRequired: boolean
  agreed: boolean
}

function passwordProblem(form: PasswordForm): string | null {
  const password = form.password.trim()
  if ([...password].length < MIN_PASSWORD_LENGTH) return '密码至少 8 位'
  if (password !== form.confirm.trim()) return '两次输入的密码不一致'
  return null
}

// The warning to show, or the invite code to send.
export function checkRegistration(input: RegistrationInput): { problem: string } | { inviteCode: string } {
  if (!input.email.trim() || !input.code.trim() || !input.password.trim()) {
    return { problem: '请完整填写邮箱、验证码和密码' }
  }
  const password = passwordProblem(input)
  if (password) return { problem: password }
  const inviteCode = normalizeInviteCode(input.lockedInvite ?? input.invite)
  if (input.inviteRequired && !inviteCode) return { problem: '请填写邀请码' }
  if (!input.agreed) return { problem: '请先阅读并同意用户协议与隐私政策' }
  return { inviteCode }
}

export function checkReset(form: PasswordForm): string | null {
  if (!form.email.trim() || !form.code.trim() || !form.password.trim()) return '请完整填写邮箱、验证码和新密码'
  return passwordProblem(form)
}
