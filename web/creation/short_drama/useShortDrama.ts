// The short-drama page: the character library (useDramaCharacters) and
// short-drama generation with the characters named in the prompt.
import { computed, onBeforeUnmount, reactive, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota, useBalanceAlert } from '@/core/balance'
import { memberToken } from '@/core/env'
import { MODEL_KEYS, extractVideoUrl, requireTaskId, submitShortDrama, uploadVideoImageReference, useModelSelector, waitForTask } from '../tasks'
import { followVideoModel, useReference, videoCapabilities, type VideoMode } from '../shared'
import { shortDramaHistoryKind, useGenerationHistory, type VideoHistoryRecord } from '../history'
import { insertCharacter } from './characters'
import { updateText } from './updateText'
import { useDramaCharacters } from './useDramaCharacters'

export type DramaTab = 'characters' | 'generate'

export function useShortDrama() {
  const selector = useModelSelector('short_drama', MODEL_KEYS.shortDrama)
  const balance = useBalanceAlert()
  const tab = ref<DramaTab>('characters')
  // leaving the page abandons the waits; the tasks go on on the server
  let left = false
  onBeforeUnmount(() => (left = true))
  const stillHere = { shouldContinue: () => !left }
  const caps = computed(() => videoCapabilities(selector.selectedModel.value?.videoCapabilities))

  // Shared by both runs.
  const progressText = ref('')
  const errorText = ref('')
  const videoUrl = ref('')

  const library = useDramaCharacters(selector, {
    balance,
    progressText,
    errorText,
    stillHere,
    created: () => (tab.value = 'generate'),
  })

  // Generation

  const form = reactive({ mode: 'text2video' as VideoMode, prompt: '', resolution: '720p', aspectRatio: '16:9', duration: '8' })
  const image = useReference([], '')
  const generating = ref(false)

  // finished clips stay in the page's history, where they can be played and saved again
  const history = useGenerationHistory(shortDramaHistoryKind, {
    showResult: (record) => {
      videoUrl.value = record.videoUrl
      errorText.value = ''
    },
    clearResult: (message) => {
      videoUrl.value = ''
      errorText.value = message ?? ''
    },
  })
  const selected = computed(() => history.selected.value)

  function newRecord(taskId: string): VideoHistoryRecord {
    return {
      id: taskId,
      taskId,
      status: 'processing',
      progress: 1,
      progressMessage: '任务已提交，等待生成结果...',
      error: '',
      mode: form.mode,
      prompt: form.prompt.trim(),
      negativePrompt: '',
      resolution: form.resolution,
      aspectRatio: form.aspectRatio,
      duration: form.duration,
      seed: '',
      modelId: selector.selectedModelId.value,
      videoUrl: '',
      createdAt: new Date().toISOString(),
    }
  }

  function selectRecord(record: VideoHistoryRecord): void {
    history.select(record)
    videoUrl.value = record.status === 'success' ? record.videoUrl : ''
    errorText.value = record.status === 'failed' ? record.error || '短剧生成失败' : ''
  }

  const fitForm = followVideoModel(selector, caps, form, (left) => {
    if (left === 'image2video') image.clear()
  })

  function insert(username: string): void {
    form.prompt = insertCharacter(form.prompt, username)
    tab.value = 'generate'
  }

  const canGenerate = computed(
    () =>
      form.prompt.trim() !== '' &&
      !generating.value &&
      memberToken() !== '' &&
      selector.modelReady.value &&
      (form.mode !== 'image2video' || image.file.value !== null),
  )

  async function generate(): Promise<void> {
    if (!canGenerate.value) return
    generating.value = true
    balance.clearBalanceAlert()
    errorText.value = ''
    videoUrl.value = ''
    history.select(null)
    progressText.value = '正在提交短剧视频任务...'
    try {
      const modelId = selector.selectedModelId.value
      const imageUrl =
        form.mode === 'image2video' ? await image.upload((file) => uploadVideoImageReference(file, modelId), '参考图上传失败') : ''
      const taskId = requireTaskId(
        await submitShortDrama({
          modelId,
          mode: form.mode,
          prompt: form.prompt.trim(),
          resolution: form.resolution,
          aspectRatio: form.aspectRatio,
          duration: form.duration,
          n: 1,
          ...(imageUrl ? { image_urls: [imageUrl] } : {}),
        }),
      )
      const record = newRecord(taskId)
      history.upsert(record)
      const final = await waitForTask(taskId, updateText('短剧生成中', progressText), stillHere)
      const url = extractVideoUrl(final.result)
      // a failed task's record is settled by the history refresh
      if (!url) throw new Error('模型未返回视频地址')
      videoUrl.value = url
      history.upsert({ ...record, status: 'success', progress: 100, progressMessage: '短剧视频生成完成', videoUrl: url })
      ElMessage.success('短剧视频生成完成')
      void syncQuota()
    } catch (error) {
      if (left) return
      const message = balance.handleOnlineError(error, '短剧生成失败')
      errorText.value = message
      ElMessage.error(message)
    } finally {
      generating.value = false
      progressText.value = ''
    }
  }

  async function enter(): Promise<void> {
    await selector.refresh()
    library.pickCharacter()
    fitForm()
    await history.load()
  }

  return {
    selector,
    balance,
    tab,
    caps,
    ...library,
    form,
    image,
    generating,
    canGenerate,
    insert,
    generate,
    progressText,
    errorText,
    videoUrl,
    history,
    selected,
    selectRecord,
    enter,
  }
}
