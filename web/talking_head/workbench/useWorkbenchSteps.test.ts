import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { json, mockFetch, type FetchCall } from '@/test_support/testFetch'
import { memberKey, readStoredJson, setStorageMember } from '@/core/storage'
import { HISTORY_KEY, productionHistory } from '../production/history'
import { production, resetProduction } from '../production/state'
import { initialEditor } from './requests'
import { useEditor } from './useEditor'
import { useWorkbenchSteps } from './useWorkbenchSteps'

const messages = vi.hoisted(() => [] as string[])
vi.mock('element-plus/es/components/message/index.mjs', () => {
  const say = (text: string) => void messages.push(text)
  return { ElMessage: Object.assign(say, { success: say, error: say, warning: say, info: say }) }
})

const ok = (data: unknown) => json({ code: 200, data })
const path = (call: FetchCall) => new URL(call.url).pathname
const sent = (calls: FetchCall[], p: string) => calls.filter((c) => path(c) === p).map((c) => JSON.parse(String(c.body)))

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  setStorageMember('')
  vi.useRealTimers()
  vi.unstubAllGlobals()
  resetProduction()
  productionHistory.value = []
  messages.length = 0
  localStorage.clear()
})

async function settle(promise: Promise<void> | undefined) {
  const done = promise ?? Promise.resolve()
  for (let i = 0; i < 10; i++) await vi.advanceTimersByTimeAsync(2000)
  await done
}

describe('production steps', () => {
  it.each([
    ['top level of the finished task', { status: 'success', audioUrl: 'http://a/top.wav' }, 'http://a/top.wav'],
    ['under result', { status: 'success', result: { audioUrl: 'http://a/in.wav' } }, 'http://a/in.wav'],
  ])('synthesize reads the audio from the %s and records the step', async (_name, task, url) => {
    mockFetch((call) => (path(call).startsWith('/api/live-agent/tasks/') ? ok(task) : ok({ taskId: 't1' })))
    production.extractedText = '原文'
    const workbench = useWorkbenchSteps()
    await settle(workbench.synthesize())
    expect(production.audioUrl).toBe(url)
    expect(workbench.steps.tts).toBe('success')
    expect(production.overallStatus).toBe('success')
    expect(productionHistory.value.map((r) => [r.kind, r.audioUrl])).toEqual([['step3_tts', url]])
    expect(messages).toEqual(['TTS 生成完成'])
  })

  it('extract without a text in its answer keeps the trimmed input and succeeds', async () => {
    const calls = mockFetch(() => ok({ title: '', keywords: ['口播'] }))
    production.scriptInput = '  我的文案 '
    const workbench = useWorkbenchSteps()
    await settle(workbench.extract())
    expect(sent(calls, '/api/live-agent/script/extract')).toEqual([{ text: '我的文案' }])
    expect(production.extractedText).toBe('我的文案')
    expect(production.extractedKeywords).toEqual(['口播'])
    expect(workbench.steps.extract).toBe('success')
  })

  it('a failed call gives the step error, keeps other results and adds no record', async () => {
    mockFetch(() => json({ code: 500, msg: '模型未就绪' }))
    Object.assign(production, { audioUrl: 'http://a/1.wav', faceUrl: 'http://a/f.jpg', videoUrl: 'http://a/old.mp4' })
    const workbench = useWorkbenchSteps()
    await settle(workbench.generate('image', ''))
    expect(workbench.steps.generate).toBe('failed')
    expect(production.overallStatus).toBe('failed')
    expect(production.audioUrl).toBe('http://a/1.wav')
    expect(productionHistory.value).toEqual([])
    expect(messages).toEqual(['生成失败'])
  })

  it('a blob face fails the step before any call', async () => {
    const calls = mockFetch(() => ok({}))
    Object.assign(production, { audioUrl: 'http://a/1.wav', faceUrl: 'blob:http://x/1' })
    const workbench = useWorkbenchSteps()
    await settle(workbench.generate('image', ''))
    expect(calls).toEqual([])
    expect(workbench.steps.generate).toBe('failed')
    expect(messages).toEqual(['素材未上传到后端，请重新上传'])
  })
})

describe('a step that ends after its member signed out', () => {
  const agent = () =>
    mockFetch((call) => {
      if (path(call).startsWith('/api/live-agent/tasks/')) return ok({ status: 'success', result: { videoUrl: 'http://a/mine.mp4' } })
      return ok({ taskId: 't1' })
    })
  it.each([
    ['generate', () => useWorkbenchSteps().generate('image', ''), 'step4_generate'],
    ['compose', () => useEditor({ ...initialEditor(), compliance: true }).compose(), 'step5_edit'],
  ])('%s leaves the next member alone and records for its own', async (_name, start, kind) => {
    agent()
    setStorageMember('a')
    Object.assign(production, { audioUrl: 'http://a/1.wav', faceUrl: 'http://a/f.jpg', videoUrl: 'http://a/raw.mp4' })
    const running = start()
    setStorageMember('b')
    await settle(running)
    expect(production.videoUrl).toBe('')
    expect(production.overallStatus).toBe('idle')
    expect(productionHistory.value).toEqual([])
    expect(messages).toEqual([])
    const stored = readStoredJson(memberKey(HISTORY_KEY, 'a')) as { kind: string; videoUrl: string; audioUrl: string }[]
    expect(stored.map((r) => [r.kind, r.videoUrl, r.audioUrl])).toEqual([[kind, 'http://a/mine.mp4', 'http://a/1.wav']])
  })
})
