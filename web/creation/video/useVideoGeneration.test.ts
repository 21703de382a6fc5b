import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/session'
import { fakePlatform, type Answer } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { normalizeOnlineModels, onlineCatalogue } from '../tasks'
import { useVideoGeneration } from './useVideoGeneration'

const GENERATE = 'POST /api/online-agent/video/model-generate'
const TASK = 'GET /api/online-agent/tasks/t1'
const noStream = { 'GET /api/online-agent/tasks/t1/stream': () => new Error('x') }

function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}

function setup(routes: Record<string, (call: { body?: Record<string, unknown> }) => Answer>, caps: Record<string, unknown> = {}) {
  Object.assign(onlineCatalogue, {
    models: normalizeOnlineModels([{ id: 'v1', name: '视频', type: 'video', videoCapabilities: caps }]),
    loaded: true,
    loading: false,
    loadError: '',
  })
  const platform = fakePlatform({
    'GET /api/client/account/quota': () => ({ balance: 1 }),
    'GET /api/client/tasks': () => ({ items: [] }),
    ...noStream,
    ...routes,
  })
  const { result: page } = withSetup(() => useVideoGeneration())
  return { platform, page }
}

const png = () => new File([new Uint8Array(4)], 'a.png', { type: 'IMAGE/PNG' })

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null }
  document.body.innerHTML = ''
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => {} }))
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  Object.assign(onlineCatalogue, { models: [], loaded: false })
})

describe('generating', () => {
  it('uploads the reference, sends the form, follows the task and completes its record', async () => {
    const states: Answer[] = [{ status: 'processing', progress: 30 }, { status: 'success', result: { videoUrl: 'https://cdn.test/v.mp4' } }]
    const { platform, page } = setup(
      {
        'POST /api/online-agent/video/image-reference-upload': () => ({ url: 'https://cdn.test/ref.png' }),
        [GENERATE]: () => ({ taskId: 't1' }),
        [TASK]: () => states.shift(),
      },
      { durations: [5, 10] },
    )
    await page.enter()
    expect([page.selector.selectedModelId.value, page.form.duration]).toEqual(['v1', '5'])
    expect(localStorage.getItem('qel.desktop.video.model.v1')).toBe('v1')
    Object.assign(page.form, { prompt: ' 海边 ', mode: 'image2video', seed: '7' })
    await vi.advanceTimersByTimeAsync(0)
    expect(page.canGenerate.value).toBe(false)
    expect(page.image.choose(png())).toBe(true)
    const run = page.generate()
    await vi.advanceTimersByTimeAsync(0)
    expect(platform.calls.find((c) => c.path.endsWith('/model-generate'))?.body).toEqual({
      prompt: '海边',
      modelId: 'v1',
      mode: 'image2video',
      negativePrompt: '',
      resolution: '720p',
      aspectRatio: '16:9',
      duration: '5',
      seed: '7',
      n: 1,
      image_urls: ['https://cdn.test/ref.png'],
    })
    expect([page.progress.value, page.progressText.value]).toEqual([30, '视频生成中 30%'])
    await vi.advanceTimersByTimeAsync(2000)
    await run
    expect(page.videoUrl.value).toBe('https://cdn.test/v.mp4')
    expect(page.history.records.value[0]).toMatchObject({ id: 't1', status: 'success', mode: 'image2video', duration: '5', videoUrl: 'https://cdn.test/v.mp4' })
    expect(toasts()).toContain('视频生成完成')
  })

  it('a bare VIDEO code with E503 shows its code and the service text; nothing is recorded before a task', async () => {
    const { page } = setup({ [GENERATE]: () => new Error('VIDEO_E503') })
    await page.enter()
    page.form.prompt = 'x'
    await page.generate()
    expect(page.errorText.value).toBe('[VIDEO_E503] 服务暂时不可用，请稍后重试')
    expect(toasts()).toContain('服务暂时不可用，请稍后重试')
    expect(page.history.records.value).toEqual([])
  })

  it('an answer without task id fails with its text; a failed wait keeps the record and says it runs on', async () => {
    const answers: Answer[] = [{}, { taskId: 't1' }]
    const { page } = setup({ [GENERATE]: () => answers.shift(), [TASK]: () => new Error('网络开小差') })
    await page.enter()
    page.form.prompt = 'x'
    await page.generate()
    expect(page.errorText.value).toBe('未返回任务 ID')
    await page.generate()
    expect(toasts()).toContain('网络开小差（任务仍在后台执行，可在历史记录查看进度）')
    expect(page.history.records.value[0]).toMatchObject({ id: 't1', status: 'processing', progressMessage: '网络开小差' })
  })

  it('moving to the background keeps the form and lets the history finish the task', async () => {
    let state: Answer = { status: 'processing', progress: 20 }
    const { page } = setup({ [GENERATE]: () => ({ taskId: 't1' }), [TASK]: () => state })
    await page.enter()
    page.form.prompt = '保留'
    const run = page.generate()
    await vi.advanceTimersByTimeAsync(0)
    page.moveToBackground()
    expect([page.running.value, page.form.prompt]).toEqual([false, '保留'])
    state = { status: 'success', result: { videoUrl: 'https://cdn.test/late.mp4' } }
    await vi.advanceTimersByTimeAsync(10_000)
    await run
    expect(page.history.records.value[0]).toMatchObject({ status: 'success', videoUrl: 'https://cdn.test/late.mp4' })
    expect(page.videoUrl.value).toBe('')
  })
})

describe('references', () => {
  it('refuses a wrong type, and leaving the mode drops the chosen file', async () => {
    const { page } = setup({}, { modes: ['text2video', 'image2video', 'video2video'], supportsVideo2Video: true })
    await page.enter()
    page.form.mode = 'image2video'
    await vi.advanceTimersByTimeAsync(0)
    expect(page.image.choose(new File(['x'], 'a.gif', { type: 'image/gif' }))).toBe(false)
    expect(toasts()).toContain('仅支持 JPG / PNG / WEBP 参考图')
    page.image.choose(png())
    page.form.mode = 'text2video'
    await vi.advanceTimersByTimeAsync(0)
    page.form.mode = 'image2video'
    await vi.advanceTimersByTimeAsync(0)
    expect([page.image.file.value, page.image.name.value]).toEqual([null, ''])
    page.form.mode = 'video2video'
    expect(page.video.choose(new File(['x'], 'a.mkv', { type: 'video/x-matroska' }))).toBe(false)
    expect(toasts()).toContain('仅支持 MP4 / WEBM / MOV 参考视频')
  })

  it('video2video listed without support stays selectable but cannot generate', async () => {
    const { page } = setup({}, { modes: ['text2video', 'video2video'] })
    await page.enter()
    page.form.prompt = 'x'
    page.form.mode = 'video2video'
    await vi.advanceTimersByTimeAsync(0)
    page.video.choose(new File(['x'], 'a.mp4', { type: 'video/mp4' }))
    expect([page.form.mode, page.canGenerate.value]).toEqual(['video2video', false])
  })
})
