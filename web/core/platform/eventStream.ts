// Server-sent events as the platform sends them: blocks separated by a blank
// line, each with an optional `event:` line and a `data:` line.
import { ApiError, checkSessionExpiry, readJsonBody, responseError } from './api'

export interface EventBlock {
  event: string
  data: string
}

// Only the first line of each kind counts; a block without data is no event.
export function parseEventBlock(block: string): EventBlock | null {
  let event: string | undefined
  let data: string | undefined
  for (const raw of block.split('\n')) {
    const line = raw.trim()
    if (!line) continue
    if (event === undefined && line.startsWith('event:')) event = line.slice(6).trim()
    else if (data === undefined && line.startsWith('data:')) data = line.slice(5).trim()
  }
  return data === undefined ? null : { event: event || 'message', data }
}

// A refused stream fails like any platform request (and leads to the re-login
// when the session has expired); an answer without a body cannot be streamed
// (browsers hand a 204 an empty body rather than none).
export async function openEventStream(response: Response, noBodyMessage: string): Promise<ReadableStream<Uint8Array>> {
  if (!response.ok) {
    const error: ApiError = responseError(await readJsonBody(response), response.status)
    await checkSessionExpiry(error)
    throw error
  }
  if (!response.body || response.status === 204) throw new Error(noBodyMessage)
  return response.body
}

// Yields the complete blocks; a trailing piece without its blank line is dropped
// at the end. `beforeRead` may throw to stop (the reader is released then).
export async function* readEventBlocks(
  body: ReadableStream<Uint8Array>,
  beforeRead?: () => void,
): AsyncGenerator<EventBlock> {
  const reader = body.getReader()
  const decoder = new TextDecoder('utf-8')
  let buffer = ''
  try {
    for (;;) {
      beforeRead?.()
      const { done, value } = await reader.read()
      if (done) return
      // stream: true keeps a character split across chunks for the next one
      buffer += decoder.decode(value, { stream: true })
      const pieces = buffer.split('\n\n')
      buffer = pieces.pop() ?? ''
      for (const piece of pieces) {
        const block = parseEventBlock(piece)
        if (block) yield block
      }
    }
  } finally {
    reader.cancel().catch(() => undefined)
  }
}
