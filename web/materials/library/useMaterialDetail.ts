// What is open: a work's preview, or a square material's detail as the
// server answers it. Opening a card counts an open; opening by address does not.
import { ref, shallowRef } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { errorMessage } from '@/core/platform'
import { isRecord } from '@/core/record'
import { materialsApi } from '../api'
import { squareKey, workKey, type SquareMaterial } from '../square'
import type { WorkItem } from '../works'

function readDetail(answer: unknown): SquareMaterial | null {
  return isRecord(answer) && typeof answer.materialKey === 'string' && answer.materialKey ? (answer as unknown as SquareMaterial) : null
}

export function useMaterialDetail(countOpen: (key: string) => void) {
  const previewWork = shallowRef<WorkItem | null>(null)
  const previewOpen = ref(false)
  const material = shallowRef<SquareMaterial | null>(null)
  const open = ref(false)

  function openWork(work: WorkItem): void {
    countOpen(workKey(work))
    previewWork.value = work
    previewOpen.value = true
  }

  async function openByKey(key: string, fallback: string): Promise<void> {
    try {
      const found = readDetail(await materialsApi.detail(key))
      if (!found) throw new Error(fallback)
      material.value = found
      open.value = true
    } catch (error) {
      ElMessage.error(errorMessage(error, fallback))
    }
  }

  function openSquare(item: SquareMaterial): Promise<void> {
    countOpen(squareKey(item.materialKey))
    return openByKey(item.materialKey, '加载详情失败')
  }

  // After a purchase: the detail still open on that material is read again.
  async function refresh(key: string): Promise<void> {
    if (!open.value || material.value?.materialKey !== key) return
    const fresh = readDetail(await materialsApi.detail(key).catch(() => null))
    if (fresh && open.value && material.value?.materialKey === key) material.value = fresh
  }

  return { previewWork, previewOpen, openWork, material, open, openByKey, openSquare, refresh }
}
