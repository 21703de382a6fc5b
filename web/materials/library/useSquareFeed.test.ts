import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shallowRef } from 'vue'
import { memberSession } from '@/core/session'
import { deferred, fakePlatform, type Answer, type Call } from '@/test_support/fakePlatform'
import { toasts } from '@/test_support/toasts'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useSquareFeed } from './useSquareFeed'

const KEY = 'mat-abc123def456'
const SQUARE = 'GET /api/client/materials/square'
const material = (key: string) => ({ materialKey: key, title: `作品 ${key}`, sourceType: 'image', price: 2 })

function start(square: (call: Call) => Answer, favorites: string[] = []) {
  const platform = fakePlatform({ [SQUARE]: square })
  const { result: feed } = withSetup(() => useSquareFeed(shallowRef(new Set(favorites))))
  const pages = () => platform.calls.filter((c) => c.path === '/api/client/materials/square')
  return { feed, platform, pages }
}

beforeEach(() => {
  document.body.innerHTML = ''
  memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null }
})
afterEach(() => {
  unmountAll()
  memberSession.value = null
  vi.unstubAllGlobals()
})

describe('square pages', () => {
  it('asks for one further page at a time, appends new items and ends on an empty page', async () => {
    const page2 = deferred<unknown>()
    const { feed, pages } = start((call) =>
      call.query.page === '1' ? { items: [material('mat-aaaaaaaaaaa1')], total: 5 } : call.query.page === '2' ? page2.promise : { items: [], total: 5 },
    )
    await feed.load()
    const first = feed.loadMore()
    expect(await feed.loadMore()).toBe(false)
    page2.resolve({ items: [material('mat-aaaaaaaaaaa1'), material('mat-aaaaaaaaaaa2')], total: 6 })
    expect(await first).toBe(true)
    expect(feed.items.value.map((i) => i.materialKey)).toEqual(['mat-aaaaaaaaaaa1', 'mat-aaaaaaaaaaa2'])
    expect(feed.total.value).toBe(6)
    expect(await feed.loadMore()).toBe(false)
    // the empty third page ends the list: no fourth request
    expect(feed.allLoaded.value).toBe(true)
    expect(await feed.loadMore()).toBe(false)
    expect(pages().map((c) => c.query.page)).toEqual(['1', '2', '3'])
  })

  it('a newer first page wins over an older answer still on its way', async () => {
    const old = deferred<unknown>()
    const { feed } = start((call) => (call.query.sort === 'hot' ? { items: [material('mat-bbbbbbbbbbb1')], total: 1 } : old.promise))
    const first = feed.load()
    feed.filters.sort = 'hot'
    await feed.load()
    old.resolve({ items: [material(KEY)], total: 1 })
    await first
    expect(feed.items.value.map((i) => i.materialKey)).toEqual(['mat-bbbbbbbbbbb1'])
    expect(feed.loading.value).toBe(false)
  })

  it('a failed first page empties the square with its message; a failed further page adds nothing and says nothing', async () => {
    const answers: Answer[] = [{ items: [material(KEY)], total: 9 }, new Error('超时'), new Error('广场维护中')]
    const { feed } = start(() => answers.shift())
    await feed.load()
    expect(await feed.loadMore()).toBe(false)
    expect(feed.items.value).toHaveLength(1)
    expect(toasts()).toEqual([])
    await feed.load()
    expect(feed.items.value).toEqual([])
    expect(toasts()).toEqual(['广场维护中'])
  })

  it('"我的收藏" shows the favourites of what is loaded; filters reach the request', async () => {
    const { feed, pages } = start(() => ({ items: [material('mat-aaaaaaaaaaa1'), material('mat-aaaaaaaaaaa2')], total: 2 }), ['square:mat-aaaaaaaaaaa2'])
    Object.assign(feed.filters, { topic: 'favorite', sort: 'hot', type: 'video' })
    await feed.load()
    expect(feed.shown.value.map((i) => i.materialKey)).toEqual(['mat-aaaaaaaaaaa2'])
    expect(pages().at(-1)?.query).toEqual({ page: '1', size: '20', sort: 'hot', type: 'video' })
    expect(feed.isCurrent()).toBe(true)
    feed.filters.type = 'image'
    expect(feed.isCurrent()).toBe(false)
  })

  it('signed out: nothing is asked for and the square is empty', async () => {
    memberSession.value = null
    const { feed, platform } = start(() => ({ items: [material(KEY)], total: 1 }))
    await feed.load()
    expect(platform.calls).toEqual([])
    expect([feed.loaded.value, feed.total.value, feed.items.value]).toEqual([true, 0, []])
  })
})
