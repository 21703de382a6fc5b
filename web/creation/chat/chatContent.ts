// What a chat message sends: attachments read into text or image parts, the
// display text, and the conversation as the model receives it.
import { isRecord } from '@/core/record'
import type { OnlineModel } from '../tasks'

export type MessagePart = { type: 'text'; text: string } | { type: 'image_url'; image_url: { url: string } }
export type MessageContent = string | MessagePart[]

export interface ChatMessage {
  id: string
  role: 'user' | 'assistant'
  content: string
  // what this page visit sends; never stored
  apiContent?: MessageContent
  images: { url: string }[]
}

export interface ChatConversation {
  id: string
  title: string
  updatedAt: string
  pinnedAt?: string
  messages: ChatMessage[]
}

export interface PendingAttachment {
  id: string
  name: string
  size: number
  type: string
  file: File
}

export const NEW_TITLE = '新会话'
export const MAX_ATTACHMENT_BYTES = 8 * 1024 * 1024
export const IMAGE_SYSTEM_PROMPT =
  '当前对话可能包含图片附件。图片已经通过模型支持的视觉输入通道传入，请直接观察图片内容并回答用户问题；不要把图片当作 base64 文本处理，不要输出解码脚本、命令或工具调用 JSON。'

const TEXT_EXTENSIONS = ['.txt', '.md', '.json', '.csv', '.log', '.xml', '.yaml', '.yml']

export type AttachmentKind = 'text' | 'image' | 'other'

export function attachmentKind(name: string, type: string): AttachmentKind {
  const lower = name.toLowerCase()
  if (type.startsWith('text/') || TEXT_EXTENSIONS.some((ext) => lower.endsWith(ext))) return 'text'
  if (type.startsWith('image/')) return 'image'
  return 'other'
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)}KB`
  return `${(bytes / 1024 / 1024).toFixed(1)}MB`
}

// An attachment as read from disk: text for text files, a data URL for images.
export interface ReadAttachment {
  name: string
  size: number
  kind: AttachmentKind
  text?: string
  dataUrl?: string
}

// `withBodies` false: a text attachment by its name and size only, as the message
// shows and keeps it; its body goes only into what is sent now.
export function buildContent(input: string, attachments: ReadAttachment[], withBodies = true): MessageContent {
  let text = input
  for (const a of attachments) {
    if (a.kind !== 'text') continue
    text += withBodies ? `\n\n[附件：${a.name}]\n${a.text ?? ''}` : `\n\n[附件：${a.name}（${formatSize(a.size)}）]`
  }
  const unparsed = attachments.filter((a) => a.kind === 'other')
  if (unparsed.length) text += '\n\n[未解析附件]\n' + unparsed.map((a) => `- ${a.name}（${formatSize(a.size)}）`).join('\n')
  text = text.trim()
  const images = attachments.filter((a) => a.kind === 'image')
  if (!images.length) return text
  return [
    { type: 'text', text: text || '请分析附件内容' },
    ...images.map((a): MessagePart => ({ type: 'image_url', image_url: { url: a.dataUrl ?? '' } })),
  ]
}

export function displayText(content: MessageContent): string {
  if (typeof content === 'string') return content
  const text = content.find((p) => p.type === 'text')
  const images = content.filter((p) => p.type === 'image_url').length
  return ((text?.type === 'text' ? text.text : '') + (images ? `\n\n[图片附件 ${images} 张]` : '')).trim()
}

// First 18 characters (not UTF-16 halves) of the text, else of the first attachment's name.
export function conversationTitle(input: string, firstAttachment?: string): string {
  const source = input || firstAttachment || '附件交流'
  return Array.from(source).slice(0, 18).join('')
}

export interface SentMessage {
  role: 'system' | 'user' | 'assistant'
  content: MessageContent
}

export function conversationToSend(messages: ChatMessage[], allowsAttachments: boolean): SentMessage[] {
  const sent: SentMessage[] = messages.map((m) => {
    const content = m.apiContent ?? m.content
    return { role: m.role, content: Array.isArray(content) && !allowsAttachments ? displayText(content) : content }
  })
  const hasImage = sent.some((m) => Array.isArray(m.content) && m.content.some((p) => p.type === 'image_url'))
  return hasImage ? [{ role: 'system', content: IMAGE_SYSTEM_PROMPT }, ...sent] : sent
}

function finite(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN
  return Number.isFinite(n) ? n : fallback
}

// The member cannot change it: the model's default, kept within its range.
export function chatTemperature(model: OnlineModel | null | undefined): number {
  const caps = model?.inferenceCapabilities.temperature
  const t = isRecord(caps) ? caps : {}
  const value = finite(t.default, 0.7)
  if (t.enabled === false) return value
  return Math.min(Math.max(value, finite(t.min, 0)), finite(t.max, 2))
}

export function allowsAttachments(model: OnlineModel | null | undefined): boolean {
  return Boolean(model?.supportAttachments || model?.supportMultimodal)
}
