import { afterEach, describe, expect, it, vi } from 'vitest'
import { json, mockFetch } from '@/test_support/testFetch'
import { AGENT_CONFIG_KEY } from '@/core/env'
import { generateVideo, readyCheck, uploadFace, uploadFaceAnswer, uploadForm } from './api'

afterEach(() => {
  vi.unstubAllGlobals()
  localStorage.clear()
})

describe('live-agent answers', () => {
  it.each([
    ['a success envelope yields its data', { code: 204, data: { taskId: 'a' } }, 500, { taskId: 'a' }],
    ['an answer without code is the result', [{ name: '女声' }], 200, [{ name: '女声' }]],
    ['a success envelope counts whatever the HTTP status', { code: 200, data: 1 }, 500, 1],
  ])('%s', async (_, body, status, value) => {
    mockFetch(() => json(body, status))
    await expect(readyCheck()).resolves.toEqual(value)
  })

  it.each([
    [{ code: 500, msg: '' }, 'request failed (code=500)'],
    [{ code: 400, msg: '音频不存在' }, '音频不存在'],
  ])('a failure envelope %j raises %s', async (body, message) => {
    mockFetch(() => json(body))
    await expect(readyCheck()).rejects.toThrow(message)
  })

  it.each([
    ['an answer that is not JSON', () => new Response('<html>502</html>', { status: 502 })],
    ['an empty 200 answer', () => new Response('', { status: 200 })],
  ])('raises the parse error for %s, never an empty success', async (_, answer) => {
    mockFetch(answer)
    await expect(readyCheck()).rejects.toBeInstanceOf(SyntaxError)
  })
})

describe('live-agent requests', () => {
  it('sends JSON to the base address stored at the time of each call', async () => {
    const calls = mockFetch(() => json({ code: 200, data: {} }))
    await generateVideo({ audioUrl: '/a.wav' })
    localStorage.setItem(AGENT_CONFIG_KEY, JSON.stringify({ localAgentBase: 'http://127.0.0.1:8021/' }))
    await readyCheck()
    expect(calls.map((c) => [c.method, c.url])).toEqual([
      ['POST', 'http://127.0.0.1:8020/api/live-agent/video/generate'],
      ['GET', 'http://127.0.0.1:8021/api/live-agent/ready'],
    ])
    expect(calls[0].body).toBe('{"audioUrl":"/a.wav"}')
    expect(calls.every((c) => c.headers['Content-Type'] === 'application/json')).toBe(true)
    expect(calls.every((c) => !('Authorization' in c.headers))).toBe(true)
  })

  it('posts forms without headers, the file first and the extra fields after it', async () => {
    const calls = mockFetch(() => json({ code: 200, data: { faceUrl: '/f.jpg' } }))
    const file = new File(['x'], 'rec.webm', { type: 'audio/webm' })
    await uploadForm('/api/live-agent/voice/register', file, 'audio', { name: '我的声音', note: 'n' })
    await expect(uploadFace(file)).resolves.toEqual({ faceUrl: '/f.jpg' })
    const form = calls[0].body as FormData
    expect([...form.keys()]).toEqual(['audio', 'name', 'note'])
    expect(form.get('name')).toBe('我的声音')
    expect(calls.map((c) => c.headers)).toEqual([{}, {}])
    expect([...(calls[1].body as FormData).keys()]).toEqual(['face'])
    expect(calls[1].url).toBe('http://127.0.0.1:8020/api/live-agent/upload/face')
  })
})

describe('face upload read as it comes', () => {
  it.each([
    ['a named picture', { code: 200, data: { faceUrl: 'http://127.0.0.1:8020/f.jpg' } }, 'http://127.0.0.1:8020/f.jpg'],
    ['an answer without data', { code: 200, msg: 'ok' }, ''],
    ['an empty picture', { data: { faceUrl: '' } }, ''],
    ['a bare list', [1], ''],
  ])('%s', async (_, body, url) => {
    const calls = mockFetch(() => json(body))
    await expect(uploadFaceAnswer(new Blob(['x']))).resolves.toBe(url)
    expect([...(calls[0].body as FormData).keys()]).toEqual(['face'])
  })

  it.each([
    ['a refusal', () => json({ code: 415, msg: '不是图片', data: null }, 415)],
    ['an answer that is not JSON', () => new Response('<html>', { status: 502 })],
  ])('%s is a failed upload', async (_, answer) => {
    mockFetch(answer)
    await expect(uploadFaceAnswer(new Blob(['x']))).rejects.toThrow()
  })
})
