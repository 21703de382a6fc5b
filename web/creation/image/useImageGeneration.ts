// The image page: the form and its references, generation runs with their
// results in the carousel, and the history they feed.
import { computed, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota, useBalanceAlert } from '@/core/overlays/balance'
import { clientId } from '@/core/clientId'
import { memberToken } from '@/core/session'
import { isRecord } from '@/core/record'
import {
  MODEL_KEYS,
  answeredTaskId,
  extractImages,
  normalizeImageList,
  submitImageGeneration,
  useModelSelector,
  type GeneratedImage,
} from '../tasks'
import { imageHistoryKind, isUnfinished, useGenerationHistory, type ImageHistoryRecord } from '../history'
import { useGenerationRun } from '../shared'
import { imageCapabilities } from './imageOptions'
import { useImageForm } from './useImageForm'
import { useImageReferences } from './useImageReferences'

export function useImageGeneration() {
  const selector = useModelSelector('image', MODEL_KEYS.image)
  const balance = useBalanceAlert()
  const caps = computed(() => imageCapabilities(selector.selectedModel.value?.imageCapabilities))
  const referenceLimit = computed(() => caps.value.maxReferenceImages)
  const refs = useImageReferences(() => referenceLimit.value)
  const { references } = refs
  const { form, fitForm, formProblem, requestBody, fillFrom, resetForm } = useImageForm(selector, caps, refs)

  const results = ref<GeneratedImage[]>([])
  const carouselIndex = ref(0)
  // results on display belong to the selected history record
  const showingSelected = ref(false)

  function showImages(images: GeneratedImage[], fromSelected = false): void {
    results.value = images
    carouselIndex.value = 0
    showingSelected.value = fromSelected
  }

  const history = useGenerationHistory(imageHistoryKind, {
    showResult: (record) => showImages(record.images, true),
    clearResult: () => showImages([]),
  })
  const run = useGenerationRun(history)
  const { running, progress, progressText } = run

  const canGenerate = computed(
    () =>
      !running.value &&
      form.prompt.trim() !== '' &&
      memberToken() !== '' &&
      selector.modelReady.value &&
      (form.mode !== 'image2image' || references.value.length > 0),
  )

  async function uploadReferences(): Promise<string[]> {
    progressText.value = '正在上传参考图...'
    const urls = await refs.uploadReferences((done, total) => {
      progress.value = Math.max(progress.value, Math.round((done / total) * 8))
    })
    progressText.value = '正在提交任务...'
    return urls
  }

  // Through the stored-record rules, so that a new record has the shape a reload gives it.
  function newRecord(taskId: string | undefined, images: GeneratedImage[]): ImageHistoryRecord {
    return imageHistoryKind.fromStored({
      id: taskId || clientId('image'),
      taskId,
      status: taskId ? 'processing' : 'success',
      progress: taskId ? 1 : 100,
      progressMessage: taskId ? '任务已提交，等待生成结果...' : '图片生成完成',
      mode: form.mode,
      prompt: form.prompt,
      size: form.size,
      resolution: form.resolution,
      quality: form.quality,
      outputFormat: form.outputFormat,
      count: form.count,
      createdAt: new Date().toISOString(),
      images,
    })!
  }

  async function generate(): Promise<void> {
    if (running.value || !form.prompt.trim()) return
    const problem = formProblem()
    if (problem) {
      ElMessage.warning(problem)
      return
    }
    balance.clearBalanceAlert()
    showImages([])
    await run.start(
      '正在提交任务...',
      async (current) => {
        const imageUrls = form.mode === 'image2image' ? await uploadReferences() : []
        const answer = await submitImageGeneration(requestBody(imageUrls))
        const taskId = answeredTaskId(answer)
        if (taskId) {
          const record = newRecord(taskId, [])
          current.attach(record)
          const final = await current.follow(taskId, () => '图片正在生成中...')
          if (!final) return
          const images = extractImages(final.result)
          if (!images.length) throw new Error('模型未返回图片')
          history.select(null)
          showImages(images)
          // a record deleted meanwhile stays deleted
          history.patch(record.id, { status: 'success', progress: 100, progressMessage: '生成完成', images, error: '' })
        } else {
          const images = normalizeImageList(isRecord(answer) ? answer.images : undefined)
          if (!images.length) throw new Error('模型未返回图片')
          showImages(images)
          history.upsert(newRecord(undefined, images))
        }
        ElMessage.success('图片生成完成')
        void syncQuota()
      },
      (error) => balance.handleOnlineError(error, '图片生成失败'),
    )
  }

  // the form starts afresh for the next task
  function moveToBackground(): void {
    if (run.moveToBackground()) resetForm()
  }

  // Selecting a history record fills the form from it.
  function selectRecord(record: ImageHistoryRecord): void {
    history.select(record)
    fillFrom(record)
    showImages(record.status === 'success' ? record.images : [], true)
  }

  // The selected record speaks for the estimate while it runs or its images are shown.
  const estimateSource = computed(() => {
    const selected = history.selected.value
    if (selected && !running.value && (isUnfinished(selected) || (showingSelected.value && results.value.length))) return selected
    return form
  })

  return {
    selector,
    balance,
    form,
    caps,
    references,
    referenceLimit,
    rightsConfirmed: refs.rightsConfirmed,
    running,
    progress,
    progressText,
    results,
    carouselIndex,
    history,
    canGenerate,
    canMoveToBackground: run.canMoveToBackground,
    estimateSource,
    fitForm,
    addReferences: refs.addReferences,
    removeReference: refs.removeReference,
    generate,
    moveToBackground,
    selectRecord,
    showImages,
  }
}
