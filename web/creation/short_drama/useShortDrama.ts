// The short-drama page's state: the character library and its creation tasks,
// and short-drama generation with the characters named in the prompt.
import { computed, onBeforeUnmount, reactive, ref, watch } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota, useBalanceAlert } from '@/core/overlays/balance'
import { memberToken } from '@/core/session'
import { readStored, removeStored, storageMember, writeStored } from '@/core/storage'
import {
  MODEL_KEYS,
  extractCharacters,
  extractVideoUrl,
  submitCharacterCreate,
  submitShortDrama,
  uploadVideoImageReference,
  uploadVideoReference,
  useModelSelector,
  waitForTask,
  type OnlineTask,
} from '../tasks'
import { useReference } from '../video/reference'
import { followVideoModel, videoCapabilities, type VideoMode } from '../video/videoOptions'
import {
  CHARACTER_MODEL_KEY,
  addCharacters,
  insertCharacter,
  pickCharacterModel,
  readCharacters,
  saveCharacters,
  type DramaCharacter,
} from './characters'

export type DramaTab = 'characters' | 'generate'

function taskIdOf(answer: { taskId?: unknown }): string {
  const id = typeof answer.taskId === 'string' ? answer.taskId.trim() : ''
  if (!id) throw new Error('未返回任务 ID')
  return id
}

function updateText(prefix: string, target: { value: string }) {
  return (task: OnlineTask) => {
    const percent = typeof task.progress === 'number' ? task.progress : 0
    target.value = (typeof task.progressMessage === 'string' && task.progressMessage) || `${prefix} ${percent}%`
  }
}

export function useShortDrama() {
  const selector = useModelSelector('short_drama', MODEL_KEYS.shortDrama)
  const balance = useBalanceAlert()
  const tab = ref<DramaTab>('characters')
  // leaving the page abandons the waits; the tasks go on on the server
  let left = false
  onBeforeUnmount(() => (left = true))
  const stillHere = { shouldContinue: () => !left }
  const caps = computed(() => videoCapabilities(selector.selectedModel.value?.videoCapabilities))

  // Characters

  const characterModels = computed(() => selector.filtered.value.filter((m) => videoCapabilities(m.videoCapabilities).supportsCharacterCreate))
  const characterModelId = ref(readStored(CHARACTER_MODEL_KEY))
  const characterForm = reactive({ timestamps: '1,3', source: 'upload' as 'upload' | 'url', url: '', taskId: '' })
  const referenceVideo = useReference([], '')
  // a creation that ends after a change of member saves into its own member's list
  const owner = storageMember.value
  const characters = ref<DramaCharacter[]>(readCharacters(owner))
  const creating = ref(false)

  function pickCharacter(): void {
    characterModelId.value = pickCharacterModel(
      characterModels.value.map((m) => m.id),
      characterModelId.value,
      selector.selectedModelId.value,
    )
  }
  watch(characterModels, pickCharacter)
  watch(characterModelId, (id) => (id ? writeStored(CHARACTER_MODEL_KEY, id) : removeStored(CHARACTER_MODEL_KEY)))

  const sourceReady = computed(() =>
    characterForm.source === 'url' ? characterForm.url.trim() !== '' : referenceVideo.file.value !== null || characterForm.taskId.trim() !== '',
  )
  const canCreate = computed(
    () =>
      memberToken() !== '' &&
      characterModels.value.some((m) => m.id === characterModelId.value) &&
      !creating.value &&
      characterForm.timestamps.trim() !== '' &&
      sourceReady.value,
  )

  // Shared by both runs.
  const progressText = ref('')
  const errorText = ref('')
  const videoUrl = ref('')

  async function characterBody(): Promise<Record<string, unknown>> {
    const body: Record<string, unknown> = { modelId: characterModelId.value, timestamps: characterForm.timestamps.trim() }
    if (characterForm.source === 'url') body.url = characterForm.url.trim()
    else if (characterForm.taskId.trim()) body.from_task = characterForm.taskId.trim()
    else {
      body.url = await referenceVideo.upload(uploadVideoReference, '参考视频上传失败')
    }
    return body
  }

  async function createCharacter(): Promise<void> {
    if (!canCreate.value) return
    creating.value = true
    balance.clearBalanceAlert()
    errorText.value = ''
    progressText.value = '正在提交角色创建任务...'
    try {
      const taskId = taskIdOf(await submitCharacterCreate(await characterBody()))
      const final = await waitForTask(taskId, updateText('角色创建中', progressText), stillHere)
      const created = extractCharacters(final.result)
      if (!created.length) throw new Error('未解析到角色 username')
      characters.value = addCharacters(characters.value, created, taskId)
      saveCharacters(characters.value, owner)
      ElMessage.success('角色创建完成，可在提示词中使用 @username')
      tab.value = 'generate'
    } catch (error) {
      if (left) return
      const message = balance.handleOnlineError(error, '角色创建失败')
      errorText.value = message
      ElMessage.error(message)
    } finally {
      creating.value = false
      progressText.value = ''
    }
  }

  function removeCharacter(username: string): void {
    characters.value = characters.value.filter((c) => c.username !== username)
    saveCharacters(characters.value, owner)
  }

  // Generation

  const form = reactive({ mode: 'text2video' as VideoMode, prompt: '', resolution: '720p', aspectRatio: '16:9', duration: '8' })
  const image = useReference([], '')
  const generating = ref(false)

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
    progressText.value = '正在提交短剧视频任务...'
    try {
      const modelId = selector.selectedModelId.value
      const imageUrl =
        form.mode === 'image2video' ? await image.upload((file) => uploadVideoImageReference(file, modelId), '参考图上传失败') : ''
      const taskId = taskIdOf(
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
      const final = await waitForTask(taskId, updateText('短剧生成中', progressText), stillHere)
      const url = extractVideoUrl(final.result)
      if (!url) throw new Error('模型未返回视频地址')
      videoUrl.value = url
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
    pickCharacter()
    fitForm()
  }

  return {
    selector,
    balance,
    tab,
    caps,
    characterModels,
    characterModelId,
    characterForm,
    referenceVideo,
    characters,
    creating,
    canCreate,
    createCharacter,
    removeCharacter,
    form,
    image,
    generating,
    canGenerate,
    insert,
    generate,
    progressText,
    errorText,
    videoUrl,
    enter,
  }
}
