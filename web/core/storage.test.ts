import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { limitLocalStorage as limitStorage } from '@/test_support/limitedStorage'
import { memberSession } from './session'
import { UNSCOPED_OWNER_KEY, memberKey, readStored, setStorageMember, storageMember, writeStored } from './storage'

const LIST = 'qel.desktop.x.v1'

beforeEach(() => {
  localStorage.clear()
  memberSession.value = null
})
afterEach(() => vi.unstubAllGlobals())

describe('member keys', () => {
  it('follow the signed-in profile; without a member the list is neither read nor written', () => {
    expect(memberKey(LIST)).toBe('')
    expect(writeStored(memberKey(LIST), 'x')).toBe(false)
    expect(localStorage.length).toBe(0)
    memberSession.value = { token: 't', profile: { id: 42 }, quota: null }
    expect([storageMember.value, memberKey(LIST)]).toEqual(['42', `${LIST}:42`])
    memberSession.value = { token: '', profile: { id: 42 }, quota: null }
    expect(storageMember.value).toBe('')
    memberSession.value = { token: 't', profile: null, quota: null }
    expect(storageMember.value).toBe('')
  })

  it('a write says whether the store took it', () => {
    limitStorage(10)
    expect(writeStored('k', 'short')).toBe(true)
    expect(writeStored('k', 'far too long for it')).toBe(false)
    expect(readStored('k')).toBe('short')
  })
})

describe('hand-over of lists stored before members were kept apart', () => {
  it('goes to the first member seen, once, and to no later member', () => {
    localStorage.setItem(LIST, '["old"]')
    setStorageMember('a')
    setStorageMember('b')
    expect(readStored(memberKey(LIST))).toBe('')
    expect(localStorage.getItem(LIST)).toBe('["old"]')
    setStorageMember('a')
    expect(readStored(memberKey(LIST))).toBe('["old"]')
    expect(localStorage.getItem(LIST)).toBeNull()
    expect(localStorage.getItem(UNSCOPED_OWNER_KEY)).toBe('a')
  })

  it('leaves a list the member already has as it is', () => {
    localStorage.setItem(LIST, '["old"]')
    localStorage.setItem(`${LIST}:a`, '["mine"]')
    setStorageMember('a')
    expect(readStored(memberKey(LIST))).toBe('["mine"]')
  })

  const value = JSON.stringify(['x'.repeat(20)])
  // what the owner mark takes, and the value under its new name
  const mark = UNSCOPED_OWNER_KEY.length + 1
  const moved = `${LIST}:a`.length + value.length

  it.each([
    ['room for both copies', 10_000],
    ['room for one copy only', mark + moved + 5],
  ])('moves a value with %s', (_, limit) => {
    localStorage.setItem(LIST, value)
    limitStorage(limit)
    setStorageMember('a')
    expect(readStored(memberKey(LIST))).toBe(value)
    expect(localStorage.getItem(LIST)).toBeNull()
  })

  it('keeps the old value where it was when even one copy no longer fits', () => {
    localStorage.setItem(LIST, value)
    localStorage.setItem(UNSCOPED_OWNER_KEY, 'a')
    // the new name is longer than the old one: the value fits only under the old name
    limitStorage(mark + LIST.length + value.length + 1)
    setStorageMember('a')
    expect(readStored(memberKey(LIST))).toBe('')
    expect(localStorage.getItem(LIST)).toBe(value)
  })
})
