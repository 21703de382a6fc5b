import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { json, mockFetch } from '@/test_support/testFetch'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { referralFigures, useReferralFigures } from './referralFigures'

const PROFILE = { id: 1, inviteCode: '111111', isAgent: false, agentL1Rate: null, agentL2Rate: null }

describe('referral figures of the session', () => {
  beforeEach(() => {
    memberSession.value = { token: 'a', profile: { ...PROFILE }, quota: null }
  })
  afterEach(() => {
    unmountAll()
    memberSession.value = null
    vi.unstubAllGlobals()
  })

  it('patches the stored profile with what the answer changes', async () => {
    mockFetch(() => json({ code: 200, data: { inviteCode: '111111', isAgent: 1, agentL1Rate: 0.12, level1Count: 3 } }))
    withSetup(() => useReferralFigures())
    await flushPromises()
    expect(referralFigures.value).toMatchObject({ isAgent: true, agentL1Rate: 0.12, level1Count: 3 })
    expect(memberSession.value?.profile).toMatchObject({ inviteCode: '111111', isAgent: true, agentL1Rate: 0.12, agentL2Rate: null })
  })

  it('keeps the profile standing in when the load fails', async () => {
    memberSession.value = { token: 'failing', profile: { ...PROFILE }, quota: null }
    mockFetch(() => json({ code: 500, msg: 'down' }, 500))
    withSetup(() => useReferralFigures())
    await flushPromises()
    expect(referralFigures.value).toMatchObject({ inviteCode: '111111', isAgent: false, autoAgentRemaining: 50 })
  })

  it('drops an answer for a session that ended meanwhile and loads for the new one', async () => {
    let answer: (value: Response) => void = () => undefined
    const calls = mockFetch((call) =>
      call.headers.Authorization === 'Bearer a'
        ? new Promise<Response>((resolve) => (answer = resolve))
        : json({ code: 200, data: { inviteCode: '222222', level1Count: 9 } }),
    )
    withSetup(() => useReferralFigures())
    memberSession.value = { token: 'b', profile: { ...PROFILE, id: 2, inviteCode: '222222' }, quota: null }
    await flushPromises()
    answer(json({ code: 200, data: { inviteCode: '111111', level1Count: 1 } }))
    await flushPromises()
    expect(calls).toHaveLength(2)
    expect(referralFigures.value).toMatchObject({ inviteCode: '222222', level1Count: 9 })
    expect(memberSession.value?.profile?.inviteCode).toBe('222222')
  })
})
