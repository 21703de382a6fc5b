// The chat page's state and operations. Conversations live for the whole run
// (a reply keeps writing into its message when the member leaves the page);
// timers and listeners belong to the page that uses them.
import { computed, onBeforeUnmount, onMounted, reactive, ref, watch } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { memberSession } from '@/core/env'
import { storageMember } from '@/core/storage'
import { syncQuota, useBalanceAlert } from '@/core/balance'
import { isInsufficientBalanceError } from '@/core/errors'
import { clientId } from '@/core/clientId'
import { readAsDataUrl } from '@/core/dataUrl'
import { MODEL_KEYS, useModelSelector } from '../tasks'
import {
  MAX_ATTACHMENT_BYTES,
  NEW_TITLE,
  allowsAttachments,
  attachmentKind,
  buildContent,
  chatTemperature,
  conversationTitle,
  conversationToSend,
  displayText,
  type ChatConversation,
  type ChatMessage,
  type PendingAttachment,
  type ReadAttachment,
} from './chatContent'
import { conversationOrder, loadConversations, saveConversations } from './chatStore'
import { streamChat } from './streamChat'

export const SAVE_DELAY_MS = 240
export const NARROW_QUERY = '(max-width: 1360px)'
const REPLY_FAILED = '模型请求失败，请稍后重试。'

// The conversations of one member: `owner`, whose stored list they were read from.
const chat = reactive({
  conversations: [] as ChatConversation[],
  owner: '',
  loaded: false,
  selectedId: '',
  replying: false,
  streamingId: '',
})

let saveTimer: ReturnType<typeof setTimeout> | undefined
let saveFailed = false

// A refused write keeps what is in memory and says so once, until a write succeeds again.
function saveNow(): void {
  clearTimeout(saveTimer)
  saveTimer = undefined
  if (!chat.loaded) return
  const saved = saveConversations(chat.conversations, chat.owner)
  if (!saved && !saveFailed) ElMessage.warning('会话保存失败：本机存储空间不足，最近的消息只保留到关闭窗口前')
  saveFailed = !saved
}

// Another member (or none) shows nothing of the last one's conversations.
watch(
  storageMember,
  () => {
    if (saveTimer !== undefined) saveNow()
    Object.assign(chat, { conversations: [], owner: '', loaded: false, selectedId: '', replying: false, streamingId: '' })
    saveFailed = false
  },
  { flush: 'sync' },
)

function scheduleSave(): void {
  clearTimeout(saveTimer)
  saveTimer = setTimeout(saveNow, SAVE_DELAY_MS)
}

const nowIso = () => new Date().toISOString()

class UnreadableAttachment extends Error {}

async function readAttachment(a: PendingAttachment): Promise<ReadAttachment> {
  const kind = attachmentKind(a.name, a.type)
  try {
    if (kind === 'text') return { name: a.name, size: a.size, kind, text: await a.file.text() }
    if (kind === 'image') return { name: a.name, size: a.size, kind, dataUrl: await readAsDataUrl(a.file) }
  } catch {
    throw new UnreadableAttachment(a.name)
  }
  return { name: a.name, size: a.size, kind }
}

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text)
    ElMessage.success('已复制')
  } catch {
    ElMessage.error('复制失败')
  }
}

export function useChat(options: { scrollToBottom: () => void }) {
  const selector = useModelSelector('inference', MODEL_KEYS.chat)
  const { balanceAlert, balanceAlertText, handleOnlineError, clearBalanceAlert } = useBalanceAlert()
  const input = ref('')
  const attachments = ref<PendingAttachment[]>([])
  const narrow = ref(false)
  const drawerOpen = ref(false)
  const listHidden = ref(false)

  const signedIn = computed(() => Boolean(memberSession.value?.token))
  const selected = computed(() => chat.conversations.find((c) => c.id === chat.selectedId) ?? null)
  const ordered = computed(() => conversationOrder(chat.conversations))
  const attachmentsAllowed = computed(() => allowsAttachments(selector.selectedModel.value))
  const noModels = computed(() => selector.modelsLoaded.value && !selector.loadError.value && selector.filtered.value.length === 0)
  const canSend = computed(
    () => (input.value.trim() !== '' || attachments.value.length > 0) && !chat.replying && signedIn.value && selector.modelReady.value,
  )
  const statusText = computed(() => {
    if (!signedIn.value) return '请先登录后使用在线交流'
    if (selector.loadError.value) return selector.loadError.value
    if (noModels.value) return '暂无可用渠道，请联系管理员配置'
    if (selector.modelReady.value) {
      const name = selector.selectedModel.value?.name
      return name ? `当前渠道：${name}` : '已连接在线服务'
    }
    return '请选择渠道'
  })

  // One scroll per animation frame however many deltas arrive; none once the
  // page is gone (its reply may still be streaming).
  let scrollFrame = 0
  let alive = true
  function scrollSoon(): void {
    if (scrollFrame || !alive) return
    scrollFrame = requestAnimationFrame(() => {
      scrollFrame = 0
      options.scrollToBottom()
    })
  }

  function newConversation(): ChatConversation {
    chat.conversations.unshift({ id: clientId('chat'), title: NEW_TITLE, updatedAt: nowIso(), messages: [] })
    const created = chat.conversations[0]
    chat.selectedId = created.id
    drawerOpen.value = false
    saveNow()
    return created
  }

  function select(id: string): void {
    chat.selectedId = id
    drawerOpen.value = false
  }

  function togglePin(id: string): void {
    const c = chat.conversations.find((x) => x.id === id)
    if (!c) return
    if (c.pinnedAt) delete c.pinnedAt
    else c.pinnedAt = nowIso()
    chat.selectedId = id
    saveNow()
  }

  function remove(id: string): void {
    const at = chat.conversations.findIndex((c) => c.id === id)
    if (at < 0) return
    chat.conversations.splice(at, 1)
    if (!chat.conversations.length) return void newConversation()
    if (chat.selectedId === id) chat.selectedId = (chat.conversations[at] ?? chat.conversations[chat.conversations.length - 1]).id
    saveNow()
  }

  function toggleList(): void {
    if (narrow.value) drawerOpen.value = !drawerOpen.value
    else listHidden.value = !listHidden.value
  }

  function addFiles(files: File[]): void {
    const fitting = files.filter((f) => f.size <= MAX_ATTACHMENT_BYTES)
    if (fitting.length < files.length) ElMessage.warning('单个附件不能超过 8MB')
    for (const file of fitting) {
      attachments.value.push({ id: clientId('file'), name: file.name || '粘贴附件', size: file.size, type: file.type, file })
    }
  }

  function removeAttachment(id: string): void {
    attachments.value = attachments.value.filter((a) => a.id !== id)
  }

  // Pasted files become attachments (and are not pasted as text).
  function onPaste(event: ClipboardEvent): void {
    const files = Array.from(event.clipboardData?.files ?? [])
    if (!files.length || !attachmentsAllowed.value) return
    event.preventDefault()
    const stamp = Date.now()
    addFiles(
      files.map((f, i) => (f.name ? f : new File([f], `paste-${stamp}-${i}.png`, { type: f.type || 'image/png' }))),
    )
  }

  async function send(): Promise<void> {
    const text = input.value.trim()
    const pending = attachments.value
    if ((!text && !pending.length) || chat.replying) return
    const model = selector.selectedModel.value
    if (pending.length && !allowsAttachments(model)) {
      attachments.value = []
      ElMessage.warning('当前模型不支持附件，请切换支持多模态的模型')
      return
    }
    if (!memberSession.value?.token) return void ElMessage.warning('请先登录后使用在线交流')
    if (!selector.selectedModelId.value) return void ElMessage.warning('请选择渠道')
    clearBalanceAlert()
    chat.replying = true
    let read: ReadAttachment[]
    try {
      read = await Promise.all(pending.map(readAttachment))
    } catch (error) {
      // nothing is sent and the input stays as it is
      chat.replying = false
      ElMessage.error(`附件读取失败，请重新添加：${error instanceof UnreadableAttachment ? error.message : ''}`)
      return
    }
    const conversation = selected.value ?? newConversation()
    const content = buildContent(text, read)
    conversation.messages.push(
      { id: clientId('msg'), role: 'user', content: displayText(buildContent(text, read, false)), apiContent: content, images: [] },
      { id: clientId('msg'), role: 'assistant', content: '', images: [] },
    )
    const reply: ChatMessage = conversation.messages[conversation.messages.length - 1]
    const titleBefore = conversation.title
    if (conversation.title === NEW_TITLE) conversation.title = conversationTitle(text, pending[0]?.name)
    conversation.updatedAt = nowIso()
    input.value = ''
    attachments.value = []
    chat.streamingId = reply.id
    saveNow()
    scrollSoon()
    // The reply belongs to this member's list even when another member signs in meanwhile.
    const owner = chat.owner
    const list = chat.conversations
    const ours = () => chat.owner === owner
    const body = {
      messages: conversationToSend(conversation.messages.slice(0, -1), allowsAttachments(model)),
      temperature: chatTemperature(model),
      modelId: model?.id ?? selector.selectedModelId.value,
    }
    // A refusal for lack of balance is no answer: the banner tells it, and the message waits to be resent.
    let refused = false
    const failed = (error: unknown) => {
      refused = isInsufficientBalanceError(error)
      reply.content = handleOnlineError(error, REPLY_FAILED)
    }
    try {
      await streamChat(
        body,
        (delta) => {
          reply.content += delta
          conversation.updatedAt = nowIso()
          if (ours()) scheduleSave()
          scrollSoon()
        },
        failed,
      )
    } catch (error) {
      failed(error)
    } finally {
      if (refused) takeBack(conversation, reply, ours(), { text, pending, titleBefore })
      conversation.updatedAt = nowIso()
      if (ours()) {
        chat.replying = false
        chat.streamingId = ''
        saveNow()
      } else saveConversations(list, owner)
      scrollSoon()
      void syncQuota()
    }
  }

  // Drops the refused reply; for the member still here, the sent message goes back into the input.
  function takeBack(
    conversation: ChatConversation,
    reply: ChatMessage,
    here: boolean,
    sent: { text: string; pending: PendingAttachment[]; titleBefore: string },
  ): void {
    const at = conversation.messages.indexOf(reply)
    if (at < 0) return
    const dropUser = here && at > 0
    conversation.messages.splice(dropUser ? at - 1 : at, dropUser ? 2 : 1)
    if (!dropUser) return
    if (!conversation.messages.length) conversation.title = sent.titleBefore
    input.value = [sent.text, input.value.trim()].filter(Boolean).join('\n')
    attachments.value = [...sent.pending, ...attachments.value]
  }

  function onKeydown(event: KeyboardEvent, composing: boolean): void {
    if (event.key !== 'Enter' || event.shiftKey || composing || event.isComposing || event.keyCode === 229) return
    event.preventDefault()
    void send()
  }

  watch(
    () => [chat.selectedId, selected.value?.messages.length],
    () => scrollSoon(),
  )
  watch(attachmentsAllowed, (allowed) => {
    if (!allowed) attachments.value = []
  })

  let media: MediaQueryList | null = null
  const onMedia = () => {
    narrow.value = Boolean(media?.matches)
    if (!narrow.value) drawerOpen.value = false
  }

  onMounted(() => {
    if (!chat.loaded) {
      chat.owner = storageMember.value
      chat.conversations = loadConversations(chat.owner)
      chat.loaded = true
    }
    if (!chat.conversations.some((c) => c.id === chat.selectedId)) {
      if (chat.conversations.length) chat.selectedId = chat.conversations[0].id
      else newConversation()
    }
    media = window.matchMedia?.(NARROW_QUERY) ?? null
    media?.addEventListener('change', onMedia)
    onMedia()
    scrollSoon()
    void selector.refresh(false)
  })

  onBeforeUnmount(() => {
    alive = false
    media?.removeEventListener('change', onMedia)
    cancelAnimationFrame(scrollFrame)
    scrollFrame = 0
    // a save still waiting is written now; a running reply saves when it ends
    if (saveTimer !== undefined) saveNow()
  })

  return {
    chat,
    selector,
    input,
    attachments,
    narrow,
    drawerOpen,
    listHidden,
    signedIn,
    selected,
    ordered,
    attachmentsAllowed,
    noModels,
    canSend,
    statusText,
    balanceAlert,
    balanceAlertText,
    newConversation,
    select,
    togglePin,
    remove,
    toggleList,
    addFiles,
    removeAttachment,
    onPaste,
    onKeydown,
    send,
  }
}
