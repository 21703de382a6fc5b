// One model choice per page ("渠道" on screen), kept under the page's own key.
import { computed, ref, type ComputedRef, type Ref } from 'vue'
import { readStored, writeStored } from '@/core/storage'
import { loadOnlineModels, onlineCatalogue, type OnlineModel } from './catalogue'

export const MODEL_KEYS = {
  chat: 'qel.desktop.chat.model.v1',
  image: 'qel.desktop.image.modelId',
  video: 'qel.desktop.video.model.v1',
  shortDrama: 'qel.desktop.short-drama.model.v1',
  rewrite: 'qel.desktop.studio.rewrite-model.v1',
} as const

export interface ModelSelector {
  filtered: ComputedRef<OnlineModel[]>
  selectedModelId: Ref<string>
  selectedModel: ComputedRef<OnlineModel | null>
  modelReady: ComputedRef<boolean>
  modelName: ComputedRef<string>
  loading: ComputedRef<boolean>
  loadError: ComputedRef<string>
  modelsLoaded: ComputedRef<boolean>
  pickDefault: () => void
  setModelId: (id: string) => void
  refresh: (force?: boolean) => Promise<void>
}

export function useModelSelector(type: string, storageKey: string): ModelSelector {
  const filtered = computed(() => onlineCatalogue.models.filter((m) => m.id !== '' && m.type === type))
  const selectedModelId = ref(readStored(storageKey))
  const selectedModel = computed(() => filtered.value.find((m) => m.id === selectedModelId.value) ?? null)
  const loading = computed(() => onlineCatalogue.loading)
  const loadError = computed(() => onlineCatalogue.loadError)

  const modelName = computed(() => {
    if (onlineCatalogue.loading) return '加载渠道中...'
    if (onlineCatalogue.loadError) return onlineCatalogue.loadError
    return selectedModel.value?.name || '请选择渠道'
  })

  function setModelId(id: string): void {
    selectedModelId.value = id
    writeStored(storageKey, id)
  }

  // An empty list clears the choice but not the stored key, so the old choice
  // comes back when its model reappears. A failed load says nothing of the list:
  // the choice stays.
  function pickDefault(): void {
    if (filtered.value.some((m) => m.id === selectedModelId.value)) return
    if (onlineCatalogue.loadError) return
    const first = filtered.value[0]
    if (first) setModelId(first.id)
    else selectedModelId.value = ''
  }

  async function refresh(force = false): Promise<void> {
    await loadOnlineModels(force)
    pickDefault()
  }

  return {
    filtered,
    selectedModelId,
    selectedModel,
    modelReady: computed(() => selectedModelId.value !== ''),
    modelName,
    loading,
    loadError,
    modelsLoaded: computed(() => onlineCatalogue.loaded && !onlineCatalogue.loading),
    pickDefault,
    setModelId,
    refresh,
  }
}
