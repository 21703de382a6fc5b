// The video page's state: the form fitted to the chosen model, the reference
// image and video, generation runs (superseded or moved to the background by
// run number) and the history they feed.
import { computed, reactive, ref, shallowRef } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota, useBalanceAlert } from '@/core/overlays/balance'
import { memberToken } from '@/core/session'
import { normalizeError } from '@/core/platform'
import {
  MODEL_KEYS,
  extractVideoUrl,
  submitVideoGeneration,
  uploadVideoImageReference,
  uploadVideoReference,
  useModelSelector,
  waitForTask,
} from '../tasks'
import { useGenerationHistory, videoHistoryKind, type VideoHistoryRecord } from '../history'
import { followVideoModel, modeAllowed, videoCapabilities, type VideoMode } from './videoOptions'
import { useReference } from './reference'

export interface VideoForm {
  mode: VideoMode
  prompt: string
  negativePrompt: string
  resolution: string
  aspectRatio: string
  duration: string
  seed: string
}

export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/jpg', 'image/webp']
export const VIDEO_TYPES = ['video/mp4', 'video/webm', 'video/quicktime']

export function useVideoGeneration() {
  const selector = useModelSelector('video', MODEL_KEYS.video)
  const balance = useBalanceAlert()
  const form = reactive<VideoForm>({
    mode: 'text2video',
    prompt: '',
    negativePrompt: '',
    resolution: '720p',
    aspectRatio: '16:9',
    duration: '8',
    seed: '',
  })
  const caps = computed(() => videoCapabilities(selector.selectedModel.value?.videoCapabilities))
  const image = useReference(IMAGE_TYPES, '仅支持 JPG / PNG / WEBP 参考图')
  const video = useReference(VIDEO_TYPES, '仅支持 MP4 / WEBM / MOV 参考视频')

  const running = ref(false)
  const submitted = shallowRef<VideoHistoryRecord | null>(null)
  const progress = ref(0)
  const progressText = ref('')
  const errorText = ref('')
  const videoUrl = ref('')

  let runNumber = 0
  const movedRuns = new Set<number>()

  const history = useGenerationHistory(videoHistoryKind, {
    showResult: (record) => (videoUrl.value = record.videoUrl),
    clearResult: () => (videoUrl.value = ''),
  })

  const fitForm = followVideoModel(selector, caps, form, (left) => {
    if (left === 'image2video') image.clear()
    if (left === 'video2video') video.clear()
  })

  const canGenerate = computed(
    () =>
      !running.value &&
      form.prompt.trim() !== '' &&
      memberToken() !== '' &&
      selector.modelReady.value &&
      modeAllowed(form.mode, caps.value) &&
      (form.mode !== 'image2video' || image.file.value !== null) &&
      (form.mode !== 'video2video' || video.file.value !== null),
  )

  function requestBody(imageUrl: string, videoRef: string): Record<string, unknown> {
    return {
      prompt: form.prompt.trim(),
      modelId: selector.selectedModelId.value,
      mode: form.mode,
      negativePrompt: form.negativePrompt,
      resolution: form.resolution,
      aspectRatio: form.aspectRatio,
      duration: form.duration,
      seed: form.seed,
      n: 1,
      ...(imageUrl ? { image_urls: [imageUrl] } : {}),
      ...(videoRef ? { video_urls: [videoRef] } : {}),
    }
  }

  function newRecord(taskId: string): VideoHistoryRecord {
    return videoHistoryKind.fromStored({
      id: taskId,
      taskId,
      status: 'processing',
      progress: 1,
      progressMessage: '任务已提交，等待生成结果...',
      mode: form.mode,
      prompt: form.prompt,
      negativePrompt: form.negativePrompt,
      resolution: form.resolution,
      aspectRatio: form.aspectRatio,
      duration: form.duration,
      seed: form.seed,
      modelId: selector.selectedModelId.value,
      videoUrl: '',
      createdAt: new Date().toISOString(),
    })!
  }

  async function generate(): Promise<void> {
    if (running.value) return
    const run = ++runNumber
    const shouldContinue = () => run === runNumber && !movedRuns.has(run)
    if (!form.prompt.trim()) return
    if (!memberToken()) {
      ElMessage.warning('请先登录后使用视频生成')
      return
    }
    if (!selector.modelReady.value) {
      ElMessage.warning('请选择渠道')
      return
    }
    running.value = true
    submitted.value = null
    balance.clearBalanceAlert()
    errorText.value = ''
    progress.value = 0
    videoUrl.value = ''
    history.select(null)
    progressText.value = '正在上传参考素材...'
    try {
      const imageUrl =
        form.mode === 'image2video'
          ? await image.upload((file) => uploadVideoImageReference(file, selector.selectedModelId.value), '参考图上传失败')
          : ''
      const videoRef = form.mode === 'video2video' ? await video.upload(uploadVideoReference, '参考视频上传失败') : ''
      progressText.value = '正在提交视频任务...'
      const answer = await submitVideoGeneration(requestBody(imageUrl, videoRef))
      const taskId = typeof answer.taskId === 'string' ? answer.taskId.trim() : ''
      if (!taskId) throw new Error('未返回任务 ID')
      const record = newRecord(taskId)
      history.upsert(record)
      submitted.value = record
      const final = await waitForTask(
        taskId,
        (task) => {
          if (!shouldContinue()) return
          const percent = typeof task.progress === 'number' ? task.progress : 0
          progress.value = percent
          progressText.value = (typeof task.progressMessage === 'string' && task.progressMessage) || `视频生成中 ${percent}%`
        },
        { shouldContinue, intervalMs: 2000, maxAttempts: 210 },
      )
      if (!shouldContinue()) return
      const url = extractVideoUrl(final.result)
      // without an address the history refresh settles the record
      if (!url) return
      videoUrl.value = url
      history.select(null)
      history.upsert({ ...record, status: 'success', progress: 100, progressMessage: '视频生成完成', videoUrl: url, error: '' })
      ElMessage.success('视频生成完成')
      void syncQuota()
    } catch (error) {
      if (!shouldContinue()) return
      const normalized = normalizeError(error, '视频生成失败，请稍后重试')
      const message = balance.handleOnlineError(error, normalized.message)
      errorText.value = normalized.code ? `[${normalized.code}] ${message}` : message
      const record = submitted.value
      if (record) {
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
    ElMessage.success('已转入后台生成，可继续创建下一个任务')
    void history.refreshUnfinished()
  }

  // Selecting a history record fills the form from it.
  function selectRecord(record: VideoHistoryRecord): void {
    history.select(record)
    Object.assign(form, {
      mode: record.mode,
      prompt: record.prompt,
      negativePrompt: record.negativePrompt || '',
      resolution: record.resolution,
      aspectRatio: record.aspectRatio,
      duration: record.duration,
      seed: record.seed || '',
    })
    if (record.modelId && selector.filtered.value.some((m) => m.id === record.modelId)) selector.setModelId(record.modelId)
    videoUrl.value = record.status === 'success' ? record.videoUrl : ''
    errorText.value = record.status === 'failed' ? record.error || '视频生成失败' : ''
  }

  async function enter(): Promise<void> {
    await selector.refresh()
    fitForm()
    await history.load()
  }

  return {
    selector,
    balance,
    form,
    caps,
    image,
    video,
    running,
    progress,
    progressText,
    errorText,
    videoUrl,
    history,
    canGenerate,
    canMoveToBackground,
    fitForm,
    generate,
    moveToBackground,
    selectRecord,
    enter,
  }
}
