// The video page: the form, generation runs with the video they give, and the
// history they feed.
import { computed, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota, useBalanceAlert } from '@/core/overlays/balance'
import { memberToken } from '@/core/session'
import { normalizeError } from '@/core/platform'
import { MODEL_KEYS, extractVideoUrl, requireTaskId, submitVideoGeneration, useModelSelector } from '../tasks'
import { useGenerationHistory, videoHistoryKind, type VideoHistoryRecord } from '../history'
import { modeAllowed, useGenerationRun } from '../shared'
import { useVideoForm } from './useVideoForm'

export function useVideoGeneration() {
  const selector = useModelSelector('video', MODEL_KEYS.video)
  const balance = useBalanceAlert()
  const { form, caps, image, video, fitForm, uploadReferences, requestBody, fillFrom } = useVideoForm(selector)

  const errorText = ref('')
  const videoUrl = ref('')

  const history = useGenerationHistory(videoHistoryKind, {
    showResult: (record) => (videoUrl.value = record.videoUrl),
    clearResult: () => (videoUrl.value = ''),
  })
  const run = useGenerationRun(history)
  const { running, progress, progressText } = run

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
        const uploaded = await uploadReferences()
        progressText.value = '正在提交视频任务...'
        const taskId = requireTaskId(await submitVideoGeneration(requestBody(uploaded)))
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
    fillFrom(record)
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
