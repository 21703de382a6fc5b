// The image page's state: the form fitted to the chosen model, reference images,
// generation runs (superseded or moved to the background by run number) and the
// history they feed.
import { computed, reactive, ref, shallowRef, watch } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota, useBalanceAlert } from '@/core/overlays/balance'
import { memberToken } from '@/core/session'
import { isRecord } from '@/core/record'
import { writeStored } from '@/core/storage'
import {
  MODEL_KEYS,
  extractImages,
  normalizeImageList,
  submitImageGeneration,
  uploadImageReference,
  useModelSelector,
  waitForTask,
  type GeneratedImage,
} from '../tasks'
import { imageHistoryKind, isUnfinished, useGenerationHistory, type ImageHistoryRecord } from '../history'
import { check4k, fitImageForm, imageCapabilities, initialImageForm, orientationOfSize, orientationToSend, type ImageForm } from './imageOptions'
import { screenReferenceFiles } from './references'

export interface ReferenceImage {
  name: string
  preview: string
  file: File
  uploadedUrl?: string
}

export function clientId(prefix: string): string {
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('')
  return `${prefix}_${Date.now().toString(36)}_${random}`
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error)
    reader.readAsDataURL(file)
  })
}

export function useImageGeneration() {
  const selector = useModelSelector('image', MODEL_KEYS.image)
  const balance = useBalanceAlert()
  const form = reactive<ImageForm>(initialImageForm())
  const references = ref<ReferenceImage[]>([])
  const rightsConfirmed = ref(false)
  const caps = computed(() => imageCapabilities(selector.selectedModel.value?.imageCapabilities))

  const running = ref(false)
  const submitted = shallowRef<ImageHistoryRecord | null>(null)
  const progress = ref(0)
  const progressText = ref('')
  const results = ref<GeneratedImage[]>([])
  const carouselIndex = ref(0)
  // results on display belong to the selected history record
  const showingSelected = ref(false)

  let runNumber = 0
  const movedRuns = new Set<number>()

  function showImages(images: GeneratedImage[], fromSelected = false): void {
    results.value = images
    carouselIndex.value = 0
    showingSelected.value = fromSelected
  }

  const history = useGenerationHistory(imageHistoryKind, {
    showResult: (record) => showImages(record.images, true),
    clearResult: () => showImages([]),
  })

  // Fitting

  function fitForm(): void {
    Object.assign(form, fitImageForm({ ...form }, caps.value))
    if (!caps.value.supportsImage2Image) references.value = []
  }

  watch([() => selector.selectedModelId.value, caps], fitForm, { immediate: true })
  // this page also stores an emptied choice
  watch(
    () => selector.selectedModelId.value,
    (id) => writeStored(MODEL_KEYS.image, id),
  )
  watch(
    () => form.size,
    (size) => {
      const implied = orientationOfSize(size)
      if (implied && caps.value.orientations.includes(implied)) form.orientation = implied
    },
  )

  const referenceLimit = computed(() => caps.value.maxReferenceImages)

  async function addReferences(files: File[]): Promise<void> {
    const { files: accepted, warnings } = screenReferenceFiles(files, referenceLimit.value)
    for (const warning of warnings) ElMessage.warning(warning)
    let added: ReferenceImage[]
    try {
      added = await Promise.all(accepted.map(async (file) => ({ name: file.name, preview: await readAsDataUrl(file), file })))
    } catch {
      ElMessage.error('参考图读取失败')
      return
    }
    references.value = [...references.value, ...added].slice(0, referenceLimit.value)
  }

  function removeReference(index: number): void {
    references.value = references.value.filter((_, i) => i !== index)
  }

  // Generating

  const canGenerate = computed(
    () =>
      !running.value &&
      form.prompt.trim() !== '' &&
      memberToken() !== '' &&
      selector.modelReady.value &&
      (form.mode !== 'image2image' || references.value.length > 0),
  )

  function checkForm(): string {
    if (!memberToken()) return '请先登录后使用图片生成'
    if (!selector.modelReady.value) return '请选择渠道'
    if (form.mode === 'image2image' && !references.value.length) return '图生图请至少上传一张参考图'
    if (form.mode === 'image2image' && !rightsConfirmed.value) return '请先确认参考图拥有合法授权'
    return check4k(form, caps.value)
  }

  async function uploadReferences(): Promise<string[]> {
    progressText.value = '正在上传参考图...'
    const list = references.value
    for (let i = 0; i < list.length; i++) {
      if (!list[i].uploadedUrl) {
        const url = await uploadImageReference(list[i].file)
        if (!url) throw new Error('参考图上传失败：未返回图片 URL')
        list[i].uploadedUrl = url
      }
      progress.value = Math.max(progress.value, Math.round(((i + 1) / list.length) * 8))
    }
    progressText.value = '正在提交任务...'
    return list.map((r) => r.uploadedUrl!)
  }

  function requestBody(imageUrls: string[]): Record<string, unknown> {
    const c = caps.value
    const body: Record<string, unknown> = {
      modelId: selector.selectedModelId.value,
      mode: form.mode,
      prompt: form.prompt.trim(),
      size: form.size,
      resolution: form.resolution.toLowerCase(),
      output_compression: form.outputCompression,
      n: form.count,
      image_urls: imageUrls,
    }
    if (c.qualities.length) body.quality = form.quality
    if (c.outputFormats.length) body.output_format = form.outputFormat
    const orientation = orientationToSend(form, c)
    if (orientation) body.orientation = orientation
    if (c.googleSearch) body.google_search = form.googleSearch
    if (c.googleImageSearch) body.google_image_search = form.googleImageSearch
    return body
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
    if (running.value) return
    const run = ++runNumber
    const shouldContinue = () => run === runNumber && !movedRuns.has(run)
    if (!form.prompt.trim()) return
    const problem = checkForm()
    if (problem) {
      ElMessage.warning(problem)
      return
    }
    running.value = true
    submitted.value = null
    balance.clearBalanceAlert()
    progress.value = 0
    progressText.value = '正在提交任务...'
    showImages([])
    let record: ImageHistoryRecord | null = null
    try {
      const imageUrls = form.mode === 'image2image' ? await uploadReferences() : []
      const answer = await submitImageGeneration(requestBody(imageUrls))
      const taskId = typeof answer.taskId === 'string' ? answer.taskId.trim() : ''
      if (taskId) {
        record = newRecord(taskId, [])
        history.upsert(record)
        submitted.value = record
        const final = await waitForTask(
          taskId,
          (task) => {
            if (!shouldContinue()) return
            progress.value = typeof task.progress === 'number' ? task.progress : 0
            progressText.value = (typeof task.progressMessage === 'string' && task.progressMessage) || '图片正在生成中...'
          },
          { shouldContinue, intervalMs: 2000, maxAttempts: 210 },
        )
        if (!shouldContinue()) return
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
    } catch (error) {
      // a run superseded or moved to the background ends quietly, its errors included
      if (record?.taskId && !shouldContinue()) return
      const message = balance.handleOnlineError(error, '图片生成失败')
      if (record?.taskId && !movedRuns.has(run)) {
        history.patch(record.id, { progressMessage: message })
        ElMessage.error(`${message}（任务仍在后台执行，可在历史记录查看进度）`)
      } else {
        ElMessage.error(message)
      }
    } finally {
      if (run === runNumber) {
        running.value = false
        submitted.value = null
        progress.value = 0
        progressText.value = ''
      }
    }
  }

  const canMoveToBackground = computed(() => running.value && submitted.value !== null && !movedRuns.has(runNumber))

  function resetForm(): void {
    Object.assign(form, { prompt: '', mode: 'text2image', size: '9:16' })
    references.value = []
    rightsConfirmed.value = false
    fitForm()
  }

  function moveToBackground(): void {
    const record = submitted.value
    if (!running.value || !record || movedRuns.has(runNumber)) return
    movedRuns.add(runNumber)
    const current = history.records.value.find((r) => r.id === record.id) ?? record
    history.upsert({
      ...current,
      progress: progress.value || current.progress || 1,
      progressMessage: progressText.value || current.progressMessage || '任务已转入后台生成...',
    })
    history.clearSelection()
    running.value = false
    submitted.value = null
    progress.value = 0
    progressText.value = ''
    resetForm()
    ElMessage.success('已转入后台生成，可继续创建下一个任务')
    void history.refreshUnfinished()
  }

  // Selecting a history record fills the form from it.
  function selectRecord(record: ImageHistoryRecord): void {
    history.select(record)
    Object.assign(form, {
      mode: record.mode || 'text2image',
      prompt: record.prompt,
      size: record.size || '9:16',
      resolution: record.resolution || '1k',
      quality: record.quality || 'low',
      outputFormat: record.outputFormat || 'png',
      count: record.count || record.images.length || 1,
    })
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
    rightsConfirmed,
    running,
    progress,
    progressText,
    results,
    carouselIndex,
    history,
    canGenerate,
    canMoveToBackground,
    estimateSource,
    fitForm,
    addReferences,
    removeReference,
    generate,
    moveToBackground,
    selectRecord,
    showImages,
  }
}
