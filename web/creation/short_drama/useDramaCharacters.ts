// The character library of the short-drama page: the character model choice,
// creating characters from a reference video, and the saved list.
import { computed, reactive, ref, watch, type Ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import type { useBalanceAlert } from '@/core/overlays/balance'
import { memberToken } from '@/core/session'
import { readStored, removeStored, storageMember, writeStored } from '@/core/storage'
import { extractCharacters, requireTaskId, submitCharacterCreate, uploadVideoReference, waitForTask, type ModelSelector } from '../tasks'
import { useReference, videoCapabilities } from '../shared'
import { CHARACTER_MODEL_KEY, addCharacters, pickCharacterModel, readCharacters, saveCharacters, type DramaCharacter } from './characters'
import { updateText } from './updateText'

// What the character creation shares with the page.
export interface DramaPage {
  balance: ReturnType<typeof useBalanceAlert>
  progressText: Ref<string>
  errorText: Ref<string>
  stillHere: { shouldContinue(): boolean }
  // a creation finished
  created(): void
}

export function useDramaCharacters(selector: ModelSelector, page: DramaPage) {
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
    page.balance.clearBalanceAlert()
    page.errorText.value = ''
    page.progressText.value = '正在提交角色创建任务...'
    try {
      const taskId = requireTaskId(await submitCharacterCreate(await characterBody()))
      const final = await waitForTask(taskId, updateText('角色创建中', page.progressText), page.stillHere)
      const created = extractCharacters(final.result)
      if (!created.length) throw new Error('未解析到角色 username')
      characters.value = addCharacters(characters.value, created, taskId)
      saveCharacters(characters.value, owner)
      ElMessage.success(`角色创建完成，可在提示词中使用 ${created.map((c) => '@' + c.username).join(' ')}`)
      page.created()
    } catch (error) {
      if (!page.stillHere.shouldContinue()) return
      const message = page.balance.handleOnlineError(error, '角色创建失败')
      page.errorText.value = message
      ElMessage.error(message)
    } finally {
      creating.value = false
      page.progressText.value = ''
    }
  }

  function removeCharacter(username: string): void {
    characters.value = characters.value.filter((c) => c.username !== username)
    saveCharacters(characters.value, owner)
  }

  return {
    characterModels,
    characterModelId,
    characterForm,
    referenceVideo,
    characters,
    creating,
    canCreate,
    pickCharacter,
    createCharacter,
    removeCharacter,
  }
}
