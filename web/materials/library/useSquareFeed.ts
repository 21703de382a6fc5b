// The square: its filters, the first page and the further ones. A newer first
// page wins over any answer still on its way.
import { computed, onBeforeUnmount, reactive, ref, shallowRef, type Ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { errorMessage } from '@/core/platform'
import { isRecord } from '@/core/record'
import { isLoggedIn } from '@/core/session'
import { materialsApi } from '../api'
import { squareParams, visibleSquareItems, type SquareFilters, type SquareMaterial, type TypeFilter } from '../square'

function readItems(answer: unknown): SquareMaterial[] {
  const items = isRecord(answer) && Array.isArray(answer.items) ? answer.items : []
  return items.filter((i): i is SquareMaterial => isRecord(i) && typeof i.materialKey === 'string' && i.materialKey !== '')
}

function unique(items: SquareMaterial[], known: Set<string> = new Set()): SquareMaterial[] {
  return items.filter((item) => !known.has(item.materialKey) && (known.add(item.materialKey), true))
}

export function useSquareFeed(favorites: Readonly<Ref<ReadonlySet<string>>>) {
  const filters = reactive<SquareFilters>({ type: 'all', topic: 'all', sort: 'latest', keyword: '' })
  const items = shallowRef<SquareMaterial[]>([])
  const total = ref(0)
  const page = ref(0)
  const loading = ref(false)
  const loadingMore = ref(false)
  const loaded = ref(false)
  let run = 0
  let loadedType: TypeFilter = 'all'
  const shown = computed(() => visibleSquareItems(items.value, filters.topic, favorites.value))
  const allLoaded = computed(() => loaded.value && items.value.length >= total.value)

  async function load(): Promise<void> {
    const current = ++run
    loadingMore.value = false
    loadedType = filters.type
    if (!isLoggedIn()) {
      items.value = []
      total.value = 0
      page.value = 0
      loaded.value = true
      return
    }
    loading.value = true
    try {
      const answer = await materialsApi.square(squareParams(filters, 1))
      if (current !== run) return
      items.value = unique(readItems(answer))
      total.value = Number(isRecord(answer) ? answer.total : 0) || 0
      page.value = 1
    } catch (error) {
      if (current !== run) return
      items.value = []
      total.value = 0
      page.value = 0
      ElMessage.error(errorMessage(error, '加载素材广场失败'))
    } finally {
      if (current === run) {
        loading.value = false
        loaded.value = true
      }
    }
  }

  async function loadMore(): Promise<boolean> {
    if (!isLoggedIn() || loading.value || loadingMore.value || items.value.length >= total.value) return false
    const current = run
    loadingMore.value = true
    try {
      const answer = await materialsApi.square(squareParams(filters, page.value + 1))
      if (current !== run) return false
      const added = unique(readItems(answer), new Set(items.value.map((i) => i.materialKey)))
      page.value += 1
      const count = isRecord(answer) ? Number(answer.total) : NaN
      if (Number.isFinite(count)) total.value = count
      // a page with nothing new ends the list, whatever the total says
      if (!added.length) total.value = items.value.length
      else items.value = [...items.value, ...added]
      return added.length > 0
    } catch {
      return false
    } finally {
      if (current === run) loadingMore.value = false
    }
  }

  // Whether the square holds the first page of the type now chosen.
  const isCurrent = () => loaded.value && loadedType === filters.type

  onBeforeUnmount(() => run++)

  return { filters, items, total, loading, loadingMore, loaded, shown, allLoaded, load, loadMore, isCurrent }
}

export type SquareFeed = ReturnType<typeof useSquareFeed>
