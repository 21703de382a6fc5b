import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent } from 'vue'
import { fakePlatform } from '@/test_support/fakePlatform'

const KEY = 'mat-abc123def456'
let board: { text: string; readText: () => Promise<string>; writeText: (t: string) => Promise<void> }

async function setup(text: string) {
  vi.resetModules()
  const { default: Prompt } = await import('./QelShareTokenPrompt.vue')
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: defineComponent({ render: () => null }) },
      { path: '/materials', component: defineComponent({ render: () => null }) },
    ],
  })
  await router.push('/')
  board.text = text
  const wrapper = mount(Prompt, { global: { plugins: [router] }, attachTo: document.body })
  await vi.advanceTimersByTimeAsync(10)
  await flushPromises()
  return { wrapper, router }
}

function button(label: string): HTMLButtonElement {
  const found = [...document.body.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)
  if (!found) throw new Error(`no button ${label}`)
  return found as HTMLButtonElement
}

beforeEach(() => {
  vi.useFakeTimers()
  sessionStorage.clear()
  board = { text: '', readText: async () => board.text, writeText: async (t) => void (board.text = t) }
  Object.defineProperty(navigator, 'clipboard', { value: board, configurable: true })
})

afterEach(() => {
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('QelShareTokenPrompt', () => {
  it('previews a material, opens it in the library and empties the clipboard', async () => {
    const platform = fakePlatform({
      [`GET /api/client/materials/${KEY}`]: () => ({ title: '', authorNickname: '小鹿', previewUrl: 'https://cdn/x.webm?sig=1' }),
    })
    const { wrapper, router } = await setup(`【QEL AI 口令】… #QW${KEY}Q#`)
    const body = document.body.textContent ?? ''
    expect(body).toContain('发现作品口令')
    expect(body).toContain('检测到作品分享口令，是否立即打开素材详情？')
    expect(body).toContain('素材作品')
    expect(body).toContain('小鹿')
    expect(document.body.querySelector('video.cover')).not.toBeNull()
    expect(platform.count(`GET /api/client/materials/${KEY}`)).toBe(1)

    button('立即打开').click()
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe(`/materials?open=${KEY}`)
    expect(board.text).toBe('')
    wrapper.unmount()
  })

  it('shows no cover from the viewer\'s own machine or network', async () => {
    fakePlatform({
      [`GET /api/client/materials/${KEY}`]: () => ({ title: '猫', mediaType: 'video', previewUrl: 'http://127.0.0.1:9900/internal/admin?action=reboot' }),
    })
    const { wrapper } = await setup(`#QW${KEY}Q#`)
    expect(document.body.textContent).toContain('猫')
    expect(document.body.querySelector('video, img')).toBeNull()
    wrapper.unmount()
  })

  it.each([
    ['with works', () => ({ items: [{ authorNickname: '阿青', previewUrl: 'https://cdn/a.png' }], total: 3 }), ['阿青', '共 3 个作品']],
    ['without works', () => ({ items: [], total: 0 }), ['邀请码 123456', '暂无已发布作品']],
    ['after a failure', () => new Error('boom'), ['邀请码 123456']],
  ])('an author token %s', async (_name, answer, texts) => {
    const platform = fakePlatform({ 'GET /api/client/materials/square': answer })
    const { wrapper } = await setup('#Q123456Q#')
    const body = document.body.textContent ?? ''
    expect(body).toContain('发现创作者口令')
    expect(body).toContain('检测到邀请码 123456，是否查看 TA 在素材广场发布的全部作品？')
    for (const t of texts) expect(body).toContain(t)
    expect(platform.calls[0].query).toEqual({ page: '1', size: '1', keyword: '123456' })
    wrapper.unmount()
  })

  it('"暂不打开" dismisses the token for the rest of the run', async () => {
    fakePlatform({ 'GET /api/client/materials/square': () => ({ items: [], total: 0 }) })
    const { wrapper, router } = await setup('#Q123456Q#')
    button('暂不打开').click()
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/')
    expect(JSON.parse(sessionStorage.getItem('qel-share-token-dismissed')!)).toEqual(['#q123456q#'])
    board.text = '再看 #Q123456Q#'
    await vi.advanceTimersByTimeAsync(3000)
    await flushPromises()
    expect(document.body.querySelector('.token-body')).toBeNull()
    wrapper.unmount()
  })
})
