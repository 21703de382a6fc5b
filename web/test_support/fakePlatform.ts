// Test helper: platform paths answered with envelopes, over the core's fetch stand-in.
import { json, mockFetch } from '@/test_support/testFetch'

export type Answer = unknown | Error | Promise<unknown>

export interface Call {
  path: string
  method: string
  query: Record<string, string>
  body: Record<string, unknown> | undefined
  form: FormData | undefined
  origin: string
}

export function fakePlatform(routes: Record<string, (call: Call) => Answer>) {
  const calls: Call[] = []
  mockFetch(async (raw) => {
    const url = new URL(raw.url)
    const call: Call = {
      path: url.pathname,
      method: raw.method,
      query: Object.fromEntries(url.searchParams),
      body: typeof raw.body === 'string' ? JSON.parse(raw.body) : undefined,
      form: raw.body instanceof FormData ? raw.body : undefined,
      origin: url.origin,
    }
    calls.push(call)
    const route = routes[`${call.method} ${call.path}`]
    if (!route) return json({ code: 404, msg: `no route ${call.method} ${call.path}`, data: null })
    const answer = await route(call)
    // a file, not an envelope
    if (answer instanceof Response) return answer
    if (answer instanceof Error) return json({ code: 400, msg: answer.message, data: null })
    return json({ code: 200, msg: '', data: answer })
  })
  return {
    calls,
    count: (key: string) => calls.filter((c) => `${c.method} ${c.path}` === key).length,
  }
}

// A promise settled from outside, for requests that are still under way.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => {
    resolve = r
  })
  return { promise, resolve }
}
