import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakePlatform } from '@/test_support/fakePlatform'
import { json, mockFetch } from '@/test_support/testFetch'
import { readRewriteResult, rewriteScript, rewriteTaskId, uploadVideoImageReference } from './submit'

afterEach(() => vi.unstubAllGlobals())

describe('script rewrite', () => {
  it.each([
    ['top level', { text: '新', title: '题', keywords: ['a'] }, { text: '新', title: '题', keywords: ['a'] }],
    ['top level before result', { text: '新', result: { text: '旧', title: '题' } }, { text: '新', title: '题', keywords: [] }],
    ['under result, keywords only at the top', { result: { text: '新', title: '题', keywords: ['x'] } }, { text: '新', title: '题', keywords: [] }],
    ['nothing usable', { keywords: 'a' }, { text: '', title: '', keywords: [] }],
  ])('reads the result: %s', (_name, answer, result) => {
    expect(readRewriteResult(answer)).toEqual(result)
  })

  it('sends only the options that are set, and follows a task when one is named', async () => {
    const platform = fakePlatform({
      'POST /api/online-agent/script/rewrite': () => ({ id: 'r1' }),
      'GET /api/online-agent/tasks/r1': () => ({ status: 'success', result: { text: '改写后', title: '标题' } }),
    })
    const result = await rewriteScript({ text: '原文', modelId: 'm', temperature: 0.7, styleTemplate: '', customPrompt: '更短' }, undefined, { preferStream: false })
    expect(result).toEqual({ text: '改写后', title: '标题', keywords: [] })
    expect(platform.calls[0].body).toEqual({ text: '原文', modelId: 'm', temperature: 0.7, customPrompt: '更短' })
    expect(rewriteTaskId({ taskId: 't1', id: 'r1' })).toBe('t1')
  })
})

it('uploads a video image reference with modelId only when given', async () => {
  const calls = mockFetch(() => json({ code: 200, data: { url: '/media/1' } }))
  expect(await uploadVideoImageReference(new Blob(['x']), 'v1')).toBe('/media/1')
  await uploadVideoImageReference(new Blob(['x']))
  const fields = calls.map((c) => [...(c.body as FormData).keys()])
  expect(fields).toEqual([['file', 'modelId'], ['file']])
})
