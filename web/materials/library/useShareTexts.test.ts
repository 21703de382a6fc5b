import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { memberSession } from '@/core/session'
import { toasts } from '@/test_support/toasts'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useShareTexts } from './useShareTexts'

const KEY = 'mat-abc123def456'
const material = (key: string, extra: Record<string, unknown> = {}) => ({ materialKey: key, title: `作品 ${key}`, sourceType: 'image', ...extra })

beforeEach(() => {
  document.body.innerHTML = ''
  memberSession.value = { token: 'tok', profile: { id: 1, inviteCode: '123456' }, quota: null }
})
afterEach(() => {
  unmountAll()
  memberSession.value = null
})

describe('share texts', () => {
  it('a creator text for the invite code, a material text for a published work, refusals otherwise', () => {
    const { result: s } = withSetup(useShareTexts)
    expect(s.canShareAll.value).toBe(true)
    s.shareAll()
    expect(s.share.text).toMatch(/查看全部作品\n#Q123456Q#$/)
    s.shareWork({ id: 'x', sourceType: 'image', title: '海边', prompt: '', description: '', previewUrl: '', downloadUrl: '', mediaType: 'image', createdAt: '' })
    s.shareMaterial(material('MAT-BAD'))
    expect(toasts()).toEqual(['该作品尚未发布', '素材标识无效'])
    s.shareMaterial(material(KEY, { title: 'AI 生图 · 落日' }))
    expect(s.share.hint).toBe('分享作品「落日」给好友。')
    expect(s.share.text).toMatch(new RegExp(`#QW${KEY}Q#$`))
  })

  it('without an invite code there is nothing to share all of', () => {
    memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null }
    const { result: s } = withSetup(useShareTexts)
    expect(s.canShareAll.value).toBe(false)
    s.shareAll()
    expect(s.share.open).toBe(false)
    expect(toasts()).toEqual(['暂无邀请码，请稍后在设置中查看'])
  })
})
