import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/env'
import { fakePlatform, type Answer } from '@/test_support/fakePlatform'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { normalizeOnlineModels, onlineCatalogue } from '../tasks'
import { useImageGeneration } from './useImageGeneration'

const GENERATE = 'POST /api/online-agent/image/generate'
const task = (id: string) => `GET /api/online-agent/tasks/${id}`
const img = (n: number) => ({ url: `https://cdn.test/${n}.png` })
const HISTORY_KEY = 'qel.desktop.image.history.v1:1'

function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}

function setup(routes: Record<string, (call: { body?: Record<string, unknown> }) => Answer>, caps: Record<string, unknown> = {}) {
  Object.assign(onlineCatalogue, {
    models: normalizeOnlineModels([{ id: 'm1', name: '图像', type: 'image', imageCapabilities: caps }]),
    loaded: true,
    loading: false,
    loadError: '',
  })
  const platform = fakePlatform({
    'GET /api/client/account/profile': () => ({ id: 1 }),
    'GET /api/client/account/quota': () => ({ balance: 1 }),
    ...routes,
  })
  const { result: page } = withSetup(() => useImageGeneration())
  return { platform, page }
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  localStorage.setItem('qel.desktop.image.modelId', 'm1')
  memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null }
  document.body.innerHTML = ''
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  Object.assign(onlineCatalogue, { models: [], loaded: false })
})

// Every stream request is refused, so waits poll the task every 2 s.
const noStream = { 'GET /api/online-agent/tasks/t1/stream': () => new Error('x'), 'GET /api/online-agent/tasks/t2/stream': () => new Error('x') }

describe('generating', () => {
  it('sends what the model declares, follows the task and completes its history record', async () => {
    const states: Answer[] = [{ status: 'processing', progress: 40, progressMessage: '绘制中' }, { status: 'success', result: { images: [img(1)] } }]
    const { platform, page } = setup(
      { ...noStream, [GENERATE]: () => ({ taskId: 't1' }), [task('t1')]: () => states.shift() },
      { sizes: ['1:1', '16:9'], qualities: ['high'], orientations: ['landscape', 'portrait'] },
    )
    await vi.advanceTimersByTimeAsync(0)
    expect(page.form.size).toBe('1:1')
    page.form.prompt = '  海边灯塔 '
    page.form.size = '16:9'
    const run = page.generate()
    await vi.advanceTimersByTimeAsync(0)
    expect(platform.calls.find((c) => c.path === '/api/online-agent/image/generate')?.body).toEqual({
      modelId: 'm1',
      mode: 'text2image',
      prompt: '海边灯塔',
      size: '16:9',
      resolution: '1k',
      quality: 'high',
      output_compression: 100,
      n: 1,
      image_urls: [],
      orientation: 'landscape',
    })
    expect([page.progress.value, page.progressText.value]).toEqual([40, '绘制中'])
    // the history card follows the run, not the submission's 1 %
    expect(page.history.records.value[0]).toMatchObject({ id: 't1', taskId: 't1', status: 'processing', progress: 40, progressMessage: '绘制中' })
    await vi.advanceTimersByTimeAsync(2000)
    await run
    expect(page.results.value).toEqual([img(1)])
    expect(page.history.records.value[0]).toMatchObject({ status: 'success', progress: 100, progressMessage: '生成完成', images: [img(1)] })
    expect(toasts()).toContain('图片生成完成')
    expect([page.running.value, page.progress.value, page.progressText.value]).toEqual([false, 0, ''])
  })

  it('refuses 4K with a ratio the model cannot do at 4K, and sends nothing', async () => {
    const { platform, page } = setup({}, { resolution4kSizes: ['1:1'], resolutions: ['1k', '4k'] })
    await vi.advanceTimersByTimeAsync(0)
    Object.assign(page.form, { prompt: 'x', resolution: '4k', size: '16:9' })
    await page.generate()
    expect(toasts()).toContain('4K 仅支持 1:1，请更换比例或降级分辨率')
    expect(platform.calls.filter((c) => c.method === 'POST')).toEqual([])
  })

  it('an answer with images and no task makes a finished record without task id', async () => {
    const { page } = setup({ [GENERATE]: () => ({ images: ['https://cdn.test/9.png', 'ftp://no'] }) })
    await vi.advanceTimersByTimeAsync(0)
    page.form.prompt = 'x'
    await page.generate()
    expect(page.results.value).toEqual([img(9)])
    const [record] = page.history.records.value
    expect(record.id).toMatch(/^image_[0-9a-z]+_[0-9a-z]{6}$/)
    expect(record).toMatchObject({ status: 'success', progress: 100, images: [img(9)] })
    expect(record).not.toHaveProperty('taskId')
  })

  it('uploads references in order, once, and fills the bar up to 8 %', async () => {
    let n = 0
    const { platform, page } = setup({
      'POST /api/online-agent/image/reference-upload': () => ({ url: `https://cdn.test/ref${++n}.png` }),
      [GENERATE]: () => new Error('余额不足，请充值后再试'),
    })
    await vi.advanceTimersByTimeAsync(0)
    const file = (name: string) => new File([new Uint8Array(10)], name, { type: 'image/png' })
    await page.addReferences([file('a.png'), file('b.png')])
    Object.assign(page.form, { prompt: 'x', mode: 'image2image' })
    await page.generate()
    expect(toasts()).toContain('请先确认参考图拥有合法授权')
    page.rightsConfirmed.value = true
    await page.generate()
    expect(platform.calls.find((c) => c.method === 'POST' && c.path.endsWith('/generate'))?.body?.image_urls).toEqual([
      'https://cdn.test/ref1.png',
      'https://cdn.test/ref2.png',
    ])
    expect(page.balance.balanceAlert.value).toBe(true)
    expect(toasts()).toContain('余额不足，请充值后再试')
    await page.generate()
    expect(n).toBe(2)
  })
})

describe('moving to the background', () => {
  it('detaches the run: its progress no longer reaches the page, the next run shows its own result, the history completes the first', async () => {
    let t1: Answer = { status: 'processing', progress: 10 }
    const taskIds = ['t1', 't2']
    const { platform, page } = setup({
      ...noStream,
      [GENERATE]: () => ({ taskId: taskIds.shift() }),
      [task('t1')]: () => t1,
      [task('t2')]: () => ({ status: 'success', result: { images: [img(2)] } }),
    })
    await page.history.load()
    page.form.prompt = '第一张'
    const first = page.generate()
    await vi.advanceTimersByTimeAsync(0)
    expect(page.canMoveToBackground.value).toBe(true)
    page.moveToBackground()
    expect(toasts()).toContain('已转入后台生成，可继续创建下一个任务')
    expect([page.running.value, page.form.prompt, page.form.mode, page.form.size]).toEqual([false, '', 'text2image', '9:16'])
    expect(page.history.records.value[0]).toMatchObject({ id: 't1', progress: 10 })

    t1 = { status: 'processing', progress: 70, progressMessage: '快好了' }
    await vi.advanceTimersByTimeAsync(2000)
    await first
    expect([page.progress.value, page.progressText.value, page.running.value]).toEqual([0, '', false])
    expect(toasts().filter((t) => t !== '已转入后台生成，可继续创建下一个任务')).toEqual([])
    page.form.prompt = '第二张'
    const second = page.generate()
    await vi.advanceTimersByTimeAsync(0)
    await second
    expect(page.results.value).toEqual([img(2)])

    t1 = { status: 'success', result: { images: [img(1)] } }
    await vi.advanceTimersByTimeAsync(10_000)
    expect(page.history.records.value.find((r) => r.id === 't1')).toMatchObject({ status: 'success', images: [img(1)] })
    expect(page.results.value).toEqual([img(2)])
    expect(toasts().filter((t) => t.includes('失败') || t.includes('取消'))).toEqual([])
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!).map((r: { id: string }) => r.id)).toEqual(['t2', 't1'])
    expect(platform.count(task('t1'))).toBeGreaterThan(1)
  })

  it('a failure of a task still attached keeps its record and says it runs on', async () => {
    const { page } = setup({ ...noStream, [GENERATE]: () => ({ taskId: 't1' }), [task('t1')]: () => new Error('网络开小差') })
    await vi.advanceTimersByTimeAsync(0)
    page.form.prompt = 'x'
    await page.generate()
    expect(toasts()).toContain('网络开小差（任务仍在后台执行，可在历史记录查看进度）')
    expect(page.history.records.value[0]).toMatchObject({ id: 't1', status: 'processing', progressMessage: '网络开小差' })
  })
})

describe('leaving the page while a run follows its task', () => {
  it('the run that ends after its page is gone completes the current list, keeping the next page’s task', async () => {
    const states: Record<string, Answer> = { t1: { status: 'processing', progress: 10 }, t2: { status: 'processing', progress: 10 } }
    const taskIds = ['t1', 't2']
    const stored = () =>
      JSON.parse(localStorage.getItem(HISTORY_KEY)!).map((r: { id: string; status: string }) => `${r.id}:${r.status}`)
    setup({
      ...noStream,
      'GET /api/client/tasks': () => ({ items: [] }),
      [GENERATE]: () => ({ taskId: taskIds.shift() }),
      [task('t1')]: () => states.t1,
      [task('t2')]: () => states.t2,
    })
    const first = withSetup(() => useImageGeneration())
    await first.result.history.load()
    first.result.form.prompt = 'A'
    const runA = first.result.generate()
    await vi.advanceTimersByTimeAsync(0)
    first.wrapper.unmount()

    const { result: next } = withSetup(() => useImageGeneration())
    await next.history.load()
    next.form.prompt = 'B'
    const runB = next.generate()
    await vi.advanceTimersByTimeAsync(0)
    expect(stored()).toEqual(['t2:processing', 't1:processing'])

    states.t1 = { status: 'success', result: { images: [img(1)] } }
    await vi.advanceTimersByTimeAsync(2000)
    await runA
    expect(stored()).toEqual(['t2:processing', 't1:success'])
    expect(next.history.records.value.map((r) => `${r.id}:${r.status}`)).toEqual(['t2:processing', 't1:success'])

    states.t2 = { status: 'success', result: { images: [img(2)] } }
    await vi.advanceTimersByTimeAsync(2000)
    await runB
    expect(stored()).toEqual(['t2:success', 't1:success'])
  })
})
