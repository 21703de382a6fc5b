// "我的作品": the member's works from every history, marked with what is
// published of them, and the income the published ones brought.
import { computed, ref, shallowRef } from 'vue'
import { isRecord } from '@/core/record'
import { isLoggedIn } from '@/core/session'
import { materialsApi } from '../api'
import { collectWorks } from '../collect'
import { formatYuan } from '../detail'
import type { TypeFilter } from '../square'
import { markPublished, type PublishedMaterial, type WorkItem } from '../works'

export function useWorks(type: () => TypeFilter) {
  const collected = shallowRef<WorkItem[]>([])
  const loading = ref(false)
  const published = shallowRef<PublishedMaterial[]>([])
  const works = computed(() => markPublished(collected.value, published.value))
  const shown = computed(() => (type() === 'all' ? works.value : works.value.filter((w) => w.sourceType === type())))
  const income = computed(() =>
    formatYuan(published.value.reduce((sum, item) => sum + (Number((item as { incomeTotal?: unknown }).incomeTotal) || 0), 0)),
  )

  async function loadPublished(): Promise<void> {
    if (!isLoggedIn()) {
      published.value = []
      return
    }
    try {
      const answer = await materialsApi.mine()
      published.value = Array.isArray(answer) ? answer.filter(isRecord) : []
    } catch {
      published.value = []
    }
  }

  async function load(): Promise<void> {
    loading.value = true
    try {
      collected.value = await collectWorks(isLoggedIn())
    } finally {
      loading.value = false
    }
  }

  return { works, shown, loading, income, loadPublished, load }
}
