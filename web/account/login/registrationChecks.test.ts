import { describe, expect, it } from 'vitest'
import { checkRegistration, checkReset, type RegistrationInput } from './registrationChecks'

const valid: RegistrationInput = {
  email: 'a@example.com',
  code: '123456',
  password: 'abc12345',
  confirm: 'abc12345',
  invite: '',
  lockedInvite: null,
  inviteRequired: false,
  agreed: true,
}

describe('registration checks', () => {
  it.each<[string, Partial<RegistrationInput>, string]>([
    // Each row breaks several rules: the first one in order is reported.
    ['blank code', { code: '  ', password: 'short', agreed: false }, '请完整填写邮箱、验证码和密码'],
    ['7 characters', { password: 'abc1234', confirm: 'other', agreed: false }, '密码至少 8 位'],
    ['8 characters padded', { password: ' abc1234 ', confirm: ' abc1234 ' }, '密码至少 8 位'],
    ['mismatch', { confirm: 'abc12346', inviteRequired: true }, '两次输入的密码不一致'],
    ['invite missing', { inviteRequired: true, invite: '  ', agreed: false }, '请填写邀请码'],
    ['not agreed', { agreed: false, inviteRequired: true, invite: '123456' }, '请先阅读并同意用户协议与隐私政策'],
  ])('%s', (_, change, problem) => {
    expect(checkRegistration({ ...valid, ...change })).toEqual({ problem })
  })

  it.each<[Partial<RegistrationInput>, string]>([
    [{ invite: ' 12-34-56 ' }, '123456'],
    [{ invite: '12345' }, '12345'],
    [{ invite: 'typed', lockedInvite: '654321' }, '654321'],
    [{}, ''],
  ])('sends the invite code of %j as %j', (change, inviteCode) => {
    expect(checkRegistration({ ...valid, ...change })).toEqual({ inviteCode })
  })

  it.each([
    [{ code: '' }, '请完整填写邮箱、验证码和新密码'],
    [{ password: '1234567', confirm: '1234567' }, '密码至少 8 位'],
    [{ confirm: 'x' }, '两次输入的密码不一致'],
    [{}, null],
  ])('reset %j', (change, problem) => {
    expect(checkReset({ ...valid, ...change })).toBe(problem)
  })
})
