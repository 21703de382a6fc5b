import { beforeEach, describe, expect, it } from 'vitest'
import { MEMBER_SESSION_KEY, loadStoredSession, storeSession } from './store'

beforeEach(() => localStorage.clear())

describe('stored session', () => {
  it.each([
    ['missing', null],
    ['unparsable', '{'],
    ['no token', JSON.stringify({ profile: { id: 1 } })],
    ['empty token', JSON.stringify({ token: '' })],
    ['not an object', JSON.stringify(['t'])],
  ])('%s reads as none and stays in storage', (_name, raw) => {
    if (raw !== null) localStorage.setItem(MEMBER_SESSION_KEY, raw)
    expect(loadStoredSession()).toBeNull()
    expect(localStorage.getItem(MEMBER_SESSION_KEY)).toBe(raw)
  })

  it('stores a record with a token and removes the key for one without', () => {
    expect(storeSession({ token: 't', profile: { id: 7 } })).toEqual({ token: 't', profile: { id: 7 }, quota: null })
    expect(loadStoredSession()?.profile).toEqual({ id: 7 })
    expect(storeSession({ token: '' })).toBeNull()
    expect(localStorage.getItem(MEMBER_SESSION_KEY)).toBeNull()
  })
})
