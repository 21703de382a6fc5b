import { afterEach, expect, it, vi } from 'vitest'
import { fakePlatform } from '@/test_support/fakePlatform'
import { json, mockFetch } from '@/test_support/testFetch'
import { submitScriptRewrite, uploadVideoImageReference } from './submit'

afterEach(() => vi.unstubAllGlobals())

it('a script rewrite sends only the options that are set', async () => {
  const platform = fakePlatform({ 'POST /api/online-agent/script/rewrite': () => ({ id: 'r1' }) })
  expect(await submitScriptRewrite({ text: '原文', modelId: 'm', temperature: 0.7, styleTemplate: '', customPrompt: '更短' })).toEqual({ id: 'r1' })
  expect(platform.calls[0].body).toEqual({ text: '原文', modelId: 'm', temperature: 0.7, customPrompt: '更短' })
})

it('uploads a video image reference with modelId only when given', async () => {
  const calls = mockFetch(() => json({ code: 200, data: { url: '/media/1' } }))
  expect(await uploadVideoImageReference(new Blob(['x']), 'v1')).toBe('/media/1')
  await uploadVideoImageReference(new Blob(['x']))
  const fields = calls.map((c) => [...(c.body as FormData).keys()])
  expect(fields).toEqual([['file', 'modelId'], ['file']])
})
