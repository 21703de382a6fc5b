// Conversations in the member's storage: the 50 newest-created, each message
// with exactly its id, role, content and images. The store is shared with the
// member session and every other list, so what one conversation and all of
// them may take is bounded in characters.
import { isRecord } from '@/core/record'
import { memberKey, readStoredJson, storageMember, writeStoredJson } from '@/core/storage'
import type { ChatConversation, ChatMessage } from './chatContent'

export const SESSIONS_KEY = 'qel.desktop.chat.sessions.v1'
export const STORED_CONVERSATIONS = 50
// a long conversation (some 600 messages) fits; two members' conversations leave more
// than a third of the origin's 5.2 million characters to the rest
export const CONVERSATION_CHARS = 200_000
export const STORED_CHAT_CHARS = 1_500_000

const text = (value: unknown, fallback = ''): string => (typeof value === 'string' ? value : fallback)

function readMessage(value: unknown): ChatMessage | null {
  if (!isRecord(value) || (value.role !== 'user' && value.role !== 'assistant')) return null
  const images = Array.isArray(value.images)
    ? value.images.filter((i): i is { url: string } => isRecord(i) && typeof i.url === 'string').map((i) => ({ url: i.url }))
    : []
  return { id: text(value.id), role: value.role, content: text(value.content), images }
}

function readConversation(value: unknown): ChatConversation | null {
  if (!isRecord(value) || typeof value.id !== 'string' || !value.id) return null
  const conversation: ChatConversation = {
    id: value.id,
    title: text(value.title, '新会话'),
    updatedAt: text(value.updatedAt),
    messages: (Array.isArray(value.messages) ? value.messages : []).map(readMessage).filter((m): m is ChatMessage => m !== null),
  }
  if (typeof value.pinnedAt === 'string' && value.pinnedAt) conversation.pinnedAt = value.pinnedAt
  return conversation
}

export function loadConversations(owner: string = storageMember.value): ChatConversation[] {
  const stored = readStoredJson(memberKey(SESSIONS_KEY, owner))
  if (!Array.isArray(stored)) return []
  return stored.map(readConversation).filter((c): c is ChatConversation => c !== null)
}

type StoredMessage = Pick<ChatMessage, 'id' | 'role' | 'content' | 'images'>

const size = (value: unknown) => JSON.stringify(value).length + 1

// The newest messages that fit, the oldest dropped first; a newest message that
// alone is too long keeps its beginning.
function boundedMessages(messages: ChatMessage[], budget: number): StoredMessage[] {
  const kept: StoredMessage[] = []
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]
    const stored: StoredMessage = { id: m.id, role: m.role, content: m.content, images: m.images ?? [] }
    const cost = size(stored)
    if (cost <= budget) {
      kept.unshift(stored)
      budget -= cost
      continue
    }
    if (!kept.length) {
      while (stored.content && size(stored) > budget) {
        const cut = stored.content.slice(0, Math.max(0, stored.content.length - (size(stored) - budget)))
        stored.content = cut.replace(/[\uD800-\uDBFF]$/, '')
      }
      if (size(stored) <= budget) kept.unshift(stored)
    }
    break
  }
  return kept
}

function storedConversations(conversations: ChatConversation[]) {
  const stored = []
  let left = STORED_CHAT_CHARS
  for (const c of conversations.slice(0, STORED_CONVERSATIONS)) {
    const head = { id: c.id, title: c.title, updatedAt: c.updatedAt, ...(c.pinnedAt ? { pinnedAt: c.pinnedAt } : {}) }
    const entry = { ...head, messages: boundedMessages(c.messages, CONVERSATION_CHARS - size({ ...head, messages: [] })) }
    left -= size(entry)
    if (left < 0) break
    stored.push(entry)
  }
  return stored
}

// False when the store refused the write; without a member nothing is written.
export function saveConversations(conversations: ChatConversation[], owner: string = storageMember.value): boolean {
  if (!owner) return true
  return writeStoredJson(memberKey(SESSIONS_KEY, owner), storedConversations(conversations))
}

// Pinned first, the most recently pinned on top; then the rest, newest change first.
export function conversationOrder(conversations: ChatConversation[]): ChatConversation[] {
  const pinned = conversations.filter((c) => c.pinnedAt).sort((a, b) => b.pinnedAt!.localeCompare(a.pinnedAt!))
  const others = conversations.filter((c) => !c.pinnedAt).sort((a, b) => b.updatedAt.localeCompare(a.updatedAt))
  return [...pinned, ...others]
}

// "MM-DD" of an ISO date-time, in local time.
export function shortDate(iso: string): string {
  const date = new Date(iso)
  if (Number.isNaN(date.getTime())) return ''
  return `${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`
}
