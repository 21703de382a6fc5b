import { describe, expect, it } from 'vitest'
import { isValidInviteCode, normalizeInviteCode } from './inviteCode'

describe('invite code', () => {
  it.each([
    ['123456', '123456', true],
    ['  123456 ', '123456', true],
    ['12-34-56', '123456', true],
    ['123 456', '123456', true],
    ['邀请码：123456', '123456', true],
    ['12345', '12345', false],
    [' 1234567 ', '1234567', false],
    ['12-34-5', '12-34-5', false],
    ['abc', 'abc', false],
    ['', '', false],
    ['   ', '', false],
  ])('%j normalises to %j (valid: %s)', (input, normalised, valid) => {
    expect(normalizeInviteCode(input)).toBe(normalised)
    expect(isValidInviteCode(input)).toBe(valid)
  })
})
