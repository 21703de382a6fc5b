import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { fakePlatform, type Answer, type Call } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { normalizeOnlineModels, onlineCatalogue } from '../tasks'
import { CHARACTER_MODEL_KEY, CHARACTERS_KEY as BASE_KEY } from './characters'
import { useShortDrama } from './useShortDrama'

// the signed-in member's own list
const CHARACTERS_KEY = `${BASE_KEY}:1`

const noStream = { 'GET /api/online-agent/tasks/t1/stream': () => new Error('x') }
const models = (...list: { id: string; create?: boolean }[]) =>
  normalizeOnlineModels(
    list.map(({ id, create }) => ({ id, name: id, type: 'short_drama', videoCapabilities: { supportsCharacterCreate: create === true, durations: [8, 12] } })),
  )

function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}

function setup(routes: Record<string, (call: Call) => Answer>) {
  Object.assign(onlineCatalogue, { models: models({ id: 'gen' }, { id: 'maker', create: true }), loaded: true, loading: false, loadError: '' })
  const platform = fakePlatform({ 'GET /api/client/account/quota': () => ({ balance: 1 }), ...noStream, ...routes })
  const { result: page } = withSetup(() => useShortDrama())
  return { platform, page }
}

beforeEach(() => {
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => {} }))
  vi.useFakeTimers()
  localStorage.clear()
  memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null }
  document.body.innerHTML = ''
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  Object.assign(onlineCatalogue, { models: [], loaded: false })
})

describe('characters', () => {
  it('a typed task id wins over a chosen file: nothing is uploaded, the characters go to the front', async () => {
    localStorage.setItem(CHARACTERS_KEY, JSON.stringify([{ username: 'a', taskId: 'old', createdAt: '' }, { username: 'z', taskId: 'old', createdAt: '' }]))
    const { platform, page } = setup({
      'POST /api/online-agent/short-drama/character/create': () => ({ taskId: 't1' }),
      'GET /api/online-agent/tasks/t1': () => ({ status: 'success', result: { characters: [{ username: 'a' }, { username: 'b', profile_picture_url: 'https://cdn.test/b.png' }] } }),
    })
    await page.enter()
    expect(page.characterModelId.value).toBe('maker')
    page.referenceVideo.choose(new File(['x'], 'hero.mp4', { type: 'video/mp4' }))
    page.characterForm.taskId = ' task_9 '
    await page.createCharacter()
    expect(platform.calls.find((c) => c.path.endsWith('/character/create'))?.body).toEqual({ modelId: 'maker', timestamps: '1,3', from_task: 'task_9' })
    expect(platform.calls.some((c) => c.path.endsWith('/reference-upload'))).toBe(false)
    expect(page.characters.value.map((c) => c.username)).toEqual(['b', 'a', 'z'])
    expect(JSON.parse(localStorage.getItem(CHARACTERS_KEY)!)[0]).toMatchObject({ username: 'b', profilePictureUrl: 'https://cdn.test/b.png', taskId: 't1' })
    expect([page.tab.value, toasts()]).toEqual(['generate', ['角色创建完成，可在提示词中使用 @a @b']])
  })

  it('a result without characters fails; losing the last capable model empties the choice and its key', async () => {
    const { page } = setup({
      'POST /api/online-agent/short-drama/character/create': () => ({ taskId: 't1' }),
      'GET /api/online-agent/tasks/t1': () => ({ status: 'success', result: {} }),
    })
    await page.enter()
    page.characterForm.source = 'url'
    page.characterForm.url = 'https://cdn.test/ref.mp4'
    await page.createCharacter()
    expect(page.errorText.value).toBe('未解析到角色 username')
    expect(localStorage.getItem(CHARACTER_MODEL_KEY)).toBe('maker')
    onlineCatalogue.models = models({ id: 'gen' })
    await vi.advanceTimersByTimeAsync(0)
    expect([page.characterModelId.value, localStorage.getItem(CHARACTER_MODEL_KEY), page.canCreate.value]).toEqual(['', null, false])
  })
})

describe('generating', () => {
  it('sends the fitted form and shows the video; an answer without address fails', async () => {
    const results: Answer[] = [{ status: 'success', result: { videoUrl: 'https://cdn.test/d.mp4' } }, { status: 'success', result: {} }]
    const { platform, page } = setup({
      'POST /api/online-agent/short-drama/generate': () => ({ taskId: 't1' }),
      'GET /api/online-agent/tasks/t1': () => results.shift(),
    })
    await page.enter()
    page.insert('hero')
    page.form.prompt += ' 走进雨夜'
    await page.generate()
    expect(platform.calls.find((c) => c.path.endsWith('/short-drama/generate'))?.body).toEqual({
      modelId: 'gen',
      mode: 'text2video',
      prompt: '@hero 走进雨夜',
      resolution: '720p',
      aspectRatio: '16:9',
      duration: '8',
      n: 1,
    })
    expect(page.videoUrl.value).toBe('https://cdn.test/d.mp4')
    expect(toasts()).toContain('短剧视频生成完成')
    await page.generate()
    expect([page.errorText.value, page.videoUrl.value, page.generating.value]).toEqual(['模型未返回视频地址', '', false])
  })
})

describe('finished clips', () => {
  const HISTORY_KEY = 'qel.desktop.short-drama.history.v1:1'

  it('stay in the member’s short-drama history, apart from the video page’s, and play again on a later visit', async () => {
    const routes = {
      'POST /api/online-agent/short-drama/generate': () => ({ taskId: 't1' }),
      'GET /api/online-agent/tasks/t1': () => ({ status: 'success', result: { videoUrl: 'https://cdn.test/d.mp4' } }),
      'GET /api/client/tasks': (call: Call) => {
        expect(call.query.type).toBe('short_drama_generate')
        return { items: [] }
      },
    }
    const { page } = setup(routes)
    await page.enter()
    page.form.prompt = '雨夜'
    await page.generate()
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!)).toEqual([
      expect.objectContaining({ id: 't1', taskId: 't1', status: 'success', prompt: '雨夜', videoUrl: 'https://cdn.test/d.mp4' }),
    ])
    expect(localStorage.getItem('qel.desktop.video.history.v1:1')).toBeNull()
    unmountAll()

    const { page: again } = setup(routes)
    await again.enter()
    expect([again.history.records.value.map((r) => r.id), again.videoUrl.value]).toEqual([['t1'], ''])
    again.selectRecord(again.history.records.value[0])
    expect(again.videoUrl.value).toBe('https://cdn.test/d.mp4')
  })
})
