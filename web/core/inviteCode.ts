// Invite codes are exactly 6 decimal digits; people paste them with separators.
const SIX_DIGITS = /^[0-9]{6}$/

export function normalizeInviteCode(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim()
  if (trimmed === '' || SIX_DIGITS.test(trimmed)) return trimmed
  const digits = trimmed.replace(/[^0-9]/g, '')
  return digits.length === 6 ? digits : trimmed
}

export function isValidInviteCode(text: string | null | undefined): boolean {
  return SIX_DIGITS.test(normalizeInviteCode(text))
}
