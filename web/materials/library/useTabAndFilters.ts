// Which tab the page shows and what the square is filtered by: from the page's
// buttons, and from its address (?open, ?keyword, ?tag=favorite).
import { ref } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { isLoggedIn } from '@/core/session'
import type { SortOrder, TypeFilter } from '../square'
import type { Favorites } from './useFavorites'
import type { SquareFeed } from './useSquareFeed'

export type Tab = 'works' | 'square'

const FAVORITE_LOGIN = { path: '/login', query: { redirect: '/materials?tag=favorite' } }

function queryText(value: unknown): string {
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' ? first.trim() : ''
}

export function useTabAndFilters(feed: SquareFeed, favorites: Favorites, openByKey: (key: string, fallback: string) => Promise<void>) {
  const route = useRoute()
  const router = useRouter()
  const tab = ref<Tab>('works')
  const { filters } = feed

  function showTab(next: Tab): void {
    tab.value = next
    if (next === 'square' && !feed.isCurrent()) void feed.load()
  }

  function selectType(type: TypeFilter): void {
    if (filters.type === type) return
    filters.type = type
    if (tab.value === 'square') void feed.load()
  }

  function selectTopic(topic: string): void {
    if (filters.topic === topic) return
    if (topic === 'favorite') {
      if (!isLoggedIn()) {
        void router.push(FAVORITE_LOGIN)
        return
      }
      favorites.reload()
    }
    filters.topic = topic
    void feed.load()
  }

  function selectSort(sort: SortOrder): void {
    if (filters.sort === sort) return
    filters.sort = sort
    void feed.load()
  }

  async function actOnQuery(): Promise<void> {
    const open = queryText(route.query.open)
    const keyword = queryText(route.query.keyword)
    const favorite = queryText(route.query.tag) === 'favorite'
    if (favorite) {
      if (!isLoggedIn()) {
        void router.push(FAVORITE_LOGIN)
        return
      }
      tab.value = 'square'
      favorites.reload()
      filters.topic = 'favorite'
    }
    if (open || keyword) tab.value = 'square'
    if (keyword && keyword !== filters.keyword) {
      filters.keyword = keyword
      void feed.load()
    } else if (favorite) void feed.load()
    if (open) await openByKey(open, '素材不存在或未发布')
  }

  return { tab, showTab, selectType, selectTopic, selectSort, actOnQuery }
}
