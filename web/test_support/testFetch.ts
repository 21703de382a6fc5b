// Test helper: a fetch stand-in that records calls and answers from a handler.
import { vi } from 'vitest'

export interface FetchCall {
  url: string
  method: string
  headers: Record<string, string>
  body: unknown
}

export type FetchHandler = (call: FetchCall) => Response | Promise<Response>

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
}

export function mockFetch(handler: FetchHandler): FetchCall[] {
  const calls: FetchCall[] = []
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const call: FetchCall = {
      url: String(url),
      method: init.method ?? 'GET',
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body,
    }
    calls.push(call)
    // Like a real fetch, an abort rejects a request that is still under way.
    const signal = init.signal
    if (!signal) return handler(call)
    signal.throwIfAborted()
    return new Promise<Response>((resolve, reject) => {
      const abort = () => reject(signal.reason)
      signal.addEventListener('abort', abort, { once: true })
      Promise.resolve(handler(call)).then(resolve, reject).finally(() => signal.removeEventListener('abort', abort))
    })
  })
  return calls
}
