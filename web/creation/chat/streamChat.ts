// The reply stream: deltas of the assistant's text as server-sent events.
import { authHeaders, openEventStream, platformUrl, readEventBlocks, send } from '@/core/platform'
import { isRecord } from '@/core/record'
import type { SentMessage } from './chatContent'

export const CHAT_STREAM_UNSUPPORTED = '当前环境不支持流式响应'
const MODEL_FAILED = '模型请求失败'

export interface ChatRequest {
  messages: SentMessage[]
  temperature: number
  modelId?: string
}

export async function streamChat(
  body: ChatRequest,
  onDelta: (text: string) => void,
  onError: (message: string) => void,
): Promise<void> {
  const request = { messages: body.messages, temperature: body.temperature, ...(body.modelId ? { modelId: body.modelId } : {}) }
  const response = await send(platformUrl('/api/online-agent/chat/stream'), {
    method: 'POST',
    headers: authHeaders(),
    body: JSON.stringify(request),
  })
  const stream = await openEventStream(response, CHAT_STREAM_UNSUPPORTED)
  for await (const { event, data } of readEventBlocks(stream)) {
    if (event === 'done') return
    let parsed: unknown
    let isJson = true
    try {
      parsed = JSON.parse(data)
    } catch {
      isJson = false
    }
    if (event === 'error') {
      if (isJson) onError(isRecord(parsed) && parsed.message ? String(parsed.message) : MODEL_FAILED)
    } else if (isRecord(parsed)) {
      if (parsed.content !== undefined && parsed.content !== null && parsed.content !== '') onDelta(String(parsed.content))
    } else if (typeof parsed === 'string') {
      // a JSON string is its value, without the quotes
      if (parsed) onDelta(parsed)
    } else if (data && parsed !== null) {
      // plain text, and numbers or words that read as JSON ("42", "true") as they stand
      onDelta(data)
    }
  }
}
