import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred, fakePlatform } from '@/test_support/fakePlatform'

const SESSION_KEY = 'qel.desktop.member-session.v1'

async function load() {
  vi.resetModules()
  const creation = await import('@/creation')
  const session = await import('@/core/session')
  creation.installCreation()
  return { ...creation, session }
}

function signedIn() {
  localStorage.setItem(SESSION_KEY, JSON.stringify({ token: 'm', profile: { id: 1 }, quota: {} }))
}

const models = [
  { id: ' b ', type: 'inference', sortOrder: 2, name: '乙' },
  { id: 'a', type: 'inference', sortOrder: 2, modelName: 'gpt-x', vision: 1, inferenceCapabilities: [] },
  { id: '', type: 'image', name: '无 id' },
  { id: 7, type: 'image', sortOrder: -1, imageCapabilities: { sizes: ['1:1'] }, support_multimodal: false },
  { id: 'c', sortOrder: 'x' },
]

beforeEach(() => localStorage.clear())
afterEach(() => vi.unstubAllGlobals())

describe('model catalogue', () => {
  it('normalises, drops models without id and orders by sortOrder then id', async () => {
    signedIn()
    const { loadOnlineModels, onlineCatalogue } = await load()
    fakePlatform({ 'GET /api/client/account/profile': () => ({ id: 1 }), 'GET /api/client/models': () => models })
    await loadOnlineModels()
    expect(onlineCatalogue.models.map((m) => [m.id, m.name, m.type, m.sortOrder, m.supportAttachments])).toEqual([
      ['7', '未命名', 'image', -1, false],
      ['c', '未命名', '', 0, false],
      ['a', 'gpt-x', 'inference', 2, true],
      ['b', '乙', 'inference', 2, false],
    ])
    expect(onlineCatalogue.models[0].imageCapabilities).toEqual({ sizes: ['1:1'] })
    expect(onlineCatalogue.models[2]).toMatchObject({ supportMultimodal: true, inferenceCapabilities: {}, modelName: 'gpt-x' })
    expect([onlineCatalogue.loaded, onlineCatalogue.loading, onlineCatalogue.loadError]).toEqual([true, false, ''])
  })

  it('keeps one load in flight, skips a loaded list, and reloads when forced', async () => {
    signedIn()
    const { loadOnlineModels } = await load()
    const answer = deferred<unknown>()
    const platform = fakePlatform({ 'GET /api/client/account/profile': () => ({}), 'GET /api/client/models': () => answer.promise })
    const first = loadOnlineModels()
    expect(loadOnlineModels()).toBe(first)
    answer.resolve(models)
    await first
    await loadOnlineModels()
    expect(platform.count('GET /api/client/models')).toBe(1)
    await loadOnlineModels(true)
    expect(platform.count('GET /api/client/models')).toBe(2)
  })

  it.each([
    ['signed out without an online token', false, () => [], '请先登录会员账号'],
    ['a failed request', true, () => new Error('IMAGE_E503'), '服务暂时不可用，请稍后重试'],
    ['an answer that is not a list', true, () => ({ models }), ''],
  ])('reads as an empty list after %s', async (_name, member, answer, loadError) => {
    if (member) signedIn()
    const { loadOnlineModels, onlineCatalogue } = await load()
    fakePlatform({ 'GET /api/client/account/profile': () => ({}), 'GET /api/client/models': answer })
    await loadOnlineModels()
    expect([onlineCatalogue.models, onlineCatalogue.loaded, onlineCatalogue.loadError]).toEqual([[], true, loadError])
  })

  it('follows the session: loads at start-up, resets on logout, reloads after sign-in', async () => {
    signedIn()
    const { onlineCatalogue, session } = await load()
    const platform = fakePlatform({
      'GET /api/client/account/profile': () => ({ id: 1 }),
      'GET /api/client/models': () => models,
      'POST /api/client/auth/logout': () => null,
      'POST /api/client/auth/login': () => ({ token: 'n', profile: {}, quota: {} }),
    })
    await session.bootstrapMemberAuth()
    await vi.waitFor(() => expect(onlineCatalogue.models).toHaveLength(4))

    await session.logout()
    expect([onlineCatalogue.models, onlineCatalogue.loaded, onlineCatalogue.loadError]).toEqual([[], false, ''])

    await session.login('a@b.c', 'pw')
    await vi.waitFor(() => expect(onlineCatalogue.models).toHaveLength(4))
    expect(platform.count('GET /api/client/models')).toBe(2)
  })

  it('forgets a load in flight at logout', async () => {
    signedIn()
    const { loadOnlineModels, onlineCatalogue, session } = await load()
    const answer = deferred<unknown>()
    fakePlatform({
      'GET /api/client/account/profile': () => ({}),
      'GET /api/client/models': () => answer.promise,
      'POST /api/client/auth/logout': () => null,
    })
    const pending = loadOnlineModels()
    await vi.waitFor(() => expect(onlineCatalogue.loading).toBe(true))
    await session.logout()
    answer.resolve(models)
    await pending
    expect([onlineCatalogue.models, onlineCatalogue.loaded]).toEqual([[], false])
  })
})

describe('ModelSelector', () => {
  const KEY = 'qel.desktop.image.modelId'

  it('picks the first model of its type and stores it, keeps a valid choice', async () => {
    signedIn()
    const { useModelSelector, onlineCatalogue } = await load()
    const answer = deferred<unknown>()
    fakePlatform({ 'GET /api/client/account/profile': () => ({}), 'GET /api/client/models': () => answer.promise })
    const chat = useModelSelector('inference', 'qel.desktop.chat.model.v1')
    expect(chat.modelName.value).toBe('请选择渠道')
    const refreshing = chat.refresh()
    await vi.waitFor(() => expect(onlineCatalogue.loading).toBe(true))
    expect(chat.modelName.value).toBe('加载渠道中...')
    answer.resolve(models)
    await refreshing
    expect([chat.selectedModelId.value, chat.modelName.value, chat.modelReady.value, chat.modelsLoaded.value]).toEqual(['a', 'gpt-x', true, true])
    expect(localStorage.getItem('qel.desktop.chat.model.v1')).toBe('a')
    chat.setModelId('b')
    chat.pickDefault()
    expect([chat.selectedModel.value?.name, localStorage.getItem('qel.desktop.chat.model.v1')]).toEqual(['乙', 'b'])
    expect(chat.filtered.value.map((m) => m.id)).toEqual(['a', 'b'])
  })

  it('empties the choice with no model of its type but leaves the stored key', async () => {
    signedIn()
    localStorage.setItem(KEY, 'gone')
    const { useModelSelector } = await load()
    fakePlatform({ 'GET /api/client/account/profile': () => ({}), 'GET /api/client/models': () => [{ id: 'v', type: 'video' }] })
    const image = useModelSelector('image', KEY)
    expect(image.selectedModelId.value).toBe('gone')
    await image.refresh()
    expect([image.selectedModelId.value, image.modelReady.value, localStorage.getItem(KEY)]).toEqual(['', false, 'gone'])
  })

  it('shows the load error as its name', async () => {
    const { useModelSelector } = await load()
    const s = useModelSelector('image', KEY)
    await s.refresh()
    expect(s.modelName.value).toBe('请先登录会员账号')
  })
})
