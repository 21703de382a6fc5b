// The video page's state: the form fitted to the chosen model, the reference
// image and video, generation runs and the history they feed.
import { computed, reactive, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota, useBalanceAlert } from '@/core/balance'
import { memberToken } from '@/core/env'
import { normalizeError } from '@/core/errors'
import {
  MODEL_KEYS,
  extractVideoUrl,
  requireTaskId,
  submitVideoGeneration,
  uploadVideoImageReference,
  uploadVideoReference,
  useModelSelector,
} from '../tasks'
import { useGenerationHistory, videoHistoryKind, type VideoHistoryRecord } from '../history'
import { followVideoModel, modeAllowed, useGenerationRun, useReference, videoCapabilities, type VideoMode } from '../shared'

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

  const errorText = ref('')
  const videoUrl = ref('')

  const history = useGenerationHistory(videoHistoryKind, {
    showResult: (record) => (videoUrl.value = record.videoUrl),
    clearResult: () => (videoUrl.value = ''),
  })
  const run = useGenerationRun(history)
  const { running, progress, progressText } = run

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
    if (running.value || !form.prompt.trim()) return
    if (!memberToken()) {
      ElMessage.warning('请先登录后使用视频生成')
      return
    }
    if (!selector.modelReady.value) {
      ElMessage.warning('请选择渠道')
      return
    }
    balance.clearBalanceAlert()
    errorText.value = ''
    videoUrl.value = ''
    history.select(null)
    await run.start(
      '正在上传参考素材...',
      async (current) => {
        const imageUrl =
          form.mode === 'image2video'
            ? await image.upload((file) => uploadVideoImageReference(file, selector.selectedModelId.value), '参考图上传失败')
            : ''
        const videoRef = form.mode === 'video2video' ? await video.upload(uploadVideoReference, '参考视频上传失败') : ''
        progressText.value = '正在提交视频任务...'
        const taskId = requireTaskId(await submitVideoGeneration(requestBody(imageUrl, videoRef)))
        const record = newRecord(taskId)
        current.attach(record)
        const final = await current.follow(taskId, (percent) => `视频生成中 ${percent}%`)
        if (!final) return
        const url = extractVideoUrl(final.result)
        // without an address the history refresh settles the record
        if (!url) return
        videoUrl.value = url
        history.select(null)
        history.upsert({ ...record, status: 'success', progress: 100, progressMessage: '视频生成完成', videoUrl: url, error: '' })
        ElMessage.success('视频生成完成')
        void syncQuota()
      },
      (error) => {
        const normalized = normalizeError(error, '视频生成失败，请稍后重试')
        const message = balance.handleOnlineError(error, normalized.message)
        errorText.value = normalized.code ? `[${normalized.code}] ${message}` : message
        return message
      },
    )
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
    canMoveToBackground: run.canMoveToBackground,
    fitForm,
    generate,
    moveToBackground: run.moveToBackground,
    selectRecord,
    enter,
  }
}
