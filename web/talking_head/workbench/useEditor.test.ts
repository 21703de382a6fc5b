import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { json, mockFetch, type FetchCall } from '@/test_support/testFetch'
import { productionHistory } from '../production/history'
import { production, resetProduction } from '../production/state'
import { initialEditor } from './requests'
import { useEditor } from './useEditor'

const messages = vi.hoisted(() => [] as string[])
vi.mock('element-plus/es/components/message/index.mjs', () => {
  const say = (text: string) => void messages.push(text)
  return { ElMessage: Object.assign(say, { success: say, error: say, warning: say, info: say }) }
})

const ok = (data: unknown) => json({ code: 200, data })
const path = (call: FetchCall) => new URL(call.url).pathname

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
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

describe('compose', () => {
  function agentWith(exportUrl: string) {
    return mockFetch((call) => {
      const p = path(call)
      if (p === '/api/live-agent/video/edit') return ok({ taskId: 'e1' })
      if (p === '/api/live-agent/video/export') return ok({ taskId: 'x1' })
      if (p.endsWith('/e1')) return ok({ status: 'success', result: { videoUrl: 'http://a/edited.mp4' } })
      return ok({ status: 'success', result: { downloadUrl: exportUrl } })
    })
  }

  it.each([
    [true, 'http://a/marked.mp4', ['/api/live-agent/video/edit', '/api/live-agent/video/export'], ['视频合成完成', '水印已叠加']],
    [false, 'http://a/edited.mp4', ['/api/live-agent/video/edit'], ['视频合成完成']],
  ])('watermark %s', async (watermark, finalUrl, posts, notices) => {
    const calls = agentWith('http://a/marked.mp4')
    production.videoUrl = 'http://a/raw.mp4'
    const editor = useEditor({ ...initialEditor(), compliance: true, watermark })
    await settle(editor.compose())
    expect(calls.filter((c) => c.method === 'POST').map(path)).toEqual(posts)
    expect(production.videoUrl).toBe(finalUrl)
    expect(production.overallStatus).toBe('success')
    expect(productionHistory.value.map((r) => [r.kind, r.videoUrl])).toEqual([['step5_edit', finalUrl]])
    expect(messages).toEqual(notices)
  })

  it('a failed watermark export keeps the composed video and adds no record', async () => {
    mockFetch((call) => {
      const p = path(call)
      if (p === '/api/live-agent/video/edit') return ok({ taskId: 'e1' })
      if (p.endsWith('/e1')) return ok({ status: 'success', result: { videoUrl: 'http://a/edited.mp4' } })
      return json({ code: 500, msg: 'ffmpeg' })
    })
    production.videoUrl = 'http://a/raw.mp4'
    await settle(useEditor({ ...initialEditor(), compliance: true }).compose())
    expect(production.videoUrl).toBe('http://a/edited.mp4')
    expect(production.overallStatus).toBe('failed')
    expect(productionHistory.value).toEqual([])
    expect(messages).toEqual(['视频合成完成', '合成失败'])
  })
})

describe('export', () => {
  const sent = (calls: FetchCall[], p: string) => calls.filter((c) => path(c) === p).map((c) => JSON.parse(String(c.body)))

  it('hands the exported file to the save; unticked compliance sends nothing; a failed export saves nothing', async () => {
    let fail = false
    const calls = mockFetch((call) => {
      if (fail) return json({ code: 500, msg: 'ffmpeg' })
      if (path(call) === '/api/live-agent/video/export') return ok({ taskId: 'x1' })
      return ok({ status: 'success', result: { downloadUrl: 'http://a/out.mp4?download=1' } })
    })
    production.videoUrl = 'http://a/raw.mp4'
    production.videoTitle = '口播'
    const saved: string[] = []
    const save = async (url: string) => void saved.push(url)

    await settle(useEditor({ ...initialEditor(), compliance: false }).exportSave(save))
    expect([calls.length, saved, messages]).toEqual([0, [], ['请先确认素材权利与合规使用承诺']])

    const editor = useEditor({ ...initialEditor(), compliance: true, watermark: false })
    const running = editor.exportSave(save)
    expect(editor.exporting.value).toBe(true)
    await settle(running)
    expect(sent(calls, '/api/live-agent/video/export')).toEqual([{ videoUrl: 'http://a/raw.mp4', title: '口播', watermark: false }])
    expect([saved, editor.exporting.value]).toEqual([['http://a/out.mp4?download=1'], false])

    fail = true
    await settle(editor.exportSave(save))
    expect([saved.length, messages.at(-1)]).toEqual([1, '导出失败'])
  })
})
