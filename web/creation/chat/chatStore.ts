// Conversations in the web view's storage: the 50 newest-created, each message
// with exactly its id, role, content and images.
import { isRecord } from '@/core/record'
import { readStoredJson, writeStoredJson } from '@/core/storage'
import type { ChatConversation, ChatMessage } from './chatContent'

export const SESSIONS_KEY = 'qel.desktop.chat.sessions.v1'
export const STORED_CONVERSATIONS = 50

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

export function loadConversations(): ChatConversation[] {
  const stored = readStoredJson(SESSIONS_KEY)
  if (!Array.isArray(stored)) return []
  return stored.map(readConversation).filter((c): c is ChatConversation => c !== null)
}

export function saveConversations(conversations: ChatConversation[]): void {
  writeStoredJson(
    SESSIONS_KEY,
    conversations.slice(0, STORED_CONVERSATIONS).map((c) => ({
      id: c.id,
      title: c.title,
      updatedAt: c.updatedAt,
      ...(c.pinnedAt ? { pinnedAt: c.pinnedAt } : {}),
      messages: c.messages.map((m) => ({ id: m.id, role: m.role, content: m.content, images: m.images ?? [] })),
    })),
  )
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
