// Test helper: a fetch stand-in that answers platform paths with envelopes.
import { vi } from 'vitest'

export type Answer = unknown | Error | Promise<unknown>

export interface Call {
  path: string
  method: string
  query: Record<string, string>
  body: Record<string, unknown> | undefined
}

export function fakePlatform(routes: Record<string, (call: Call) => Answer>) {
  const calls: Call[] = []
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input))
    const call: Call = {
      path: url.pathname,
      method: init?.method ?? 'GET',
      query: Object.fromEntries(url.searchParams),
      body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined,
    }
    calls.push(call)
    const route = routes[`${call.method} ${call.path}`]
    if (!route) return envelope(404, `no route ${call.method} ${call.path}`, null)
    const answer = await route(call)
    if (answer instanceof Error) return envelope(400, answer.message, null)
    return envelope(200, '', answer)
  })
  vi.stubGlobal('fetch', fetchMock)
  return {
    calls,
    count: (key: string) => calls.filter((c) => `${c.method} ${c.path}` === key).length,
  }
}

function envelope(code: number, msg: string, data: unknown) {
  return new Response(JSON.stringify({ code, msg, data }), {
    status: 200,
    headers: { 'Content-Type': 'application/json' },
  })
}

// A promise settled from outside, for requests that are still under way.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => {
    resolve = r
  })
  return { promise, resolve }
}
