import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mockFetch } from '@/test_support/testFetch'
import { useVideoSave } from './useVideoSave'

function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}

function stubBridge(handler: (cmd: string, args: Record<string, unknown>) => unknown) {
  class Channel {
    constructor(public onmessage: (m: unknown) => void) {}
    id = 1
    close() {}
  }
  window.__QEL_BRIDGE__ = { invoke: async (cmd, args = {}) => handler(cmd, args), Channel: Channel as never, signal: () => {} }
}

const URL_ = 'https://cdn.test/v.mp4'

beforeEach(() => {
  document.body.innerHTML = ''
})
afterEach(() => {
  delete window.__QEL_BRIDGE__
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('saving a video', () => {
  it('inside the shell: the dialog with the MP4 filter, then the host download with its progress line; a cancel says nothing', async () => {
    vi.useFakeTimers()
    const calls: [string, Record<string, unknown>][] = []
    let answer: string | null = '/home/m/Videos/v.mp4'
    const saver = useVideoSave()
    const seen: string[] = []
    stubBridge((cmd, args) => {
      calls.push([cmd, args])
      if (cmd === 'plugin:dialog|save') return answer
      const channel = args.onProgress as { onmessage: (m: unknown) => void }
      channel.onmessage({ received: 0, total: null, percent: null, stage: 'starting' })
      seen.push(saver.text.value)
      channel.onmessage({ received: 512, total: 2048, percent: null, stage: 'downloading' })
      seen.push(`${saver.text.value} ${saver.percent.value}`)
      return args.savePath
    })
    await saver.save(URL_, 'v_1.mp4')
    expect(seen).toEqual(['正在连接下载服务...', '已下载 512 B / 2.0 KB 25'])
    expect([saver.text.value, saver.percent.value, saver.saving.value]).toEqual(['保存完成', 100, false])
    await vi.advanceTimersByTimeAsync(2500)
    expect([saver.text.value, saver.percent.value]).toEqual(['', null])
    vi.useRealTimers()
    expect(calls[0]).toEqual(['plugin:dialog|save', { defaultPath: 'v_1.mp4', filters: [{ name: 'MP4 视频', extensions: ['mp4'] }] }])
    expect(calls[1][0]).toBe('download_image_to_path')
    expect(calls[1][1]).toMatchObject({ url: URL_, savePath: '/home/m/Videos/v.mp4' })
    expect(toasts()).toEqual(['视频已保存'])
    answer = null
    await saver.save(URL_, 'v_2.mp4')
    expect(calls.filter(([cmd]) => cmd === 'download_image_to_path')).toHaveLength(1)
    expect(toasts()).toEqual(['视频已保存'])
  })

  it('in a browser: a download of the body; a refused answer opens the address in a new window', async () => {
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:v', revokeObjectURL: () => {} }))
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      expect([this.download, this.href]).toEqual(['v_1.mp4', 'blob:v'])
    })
    const open = vi.fn()
    vi.stubGlobal('open', open)
    let status = 200
    mockFetch(async () => new Response('mp4', { status }))
    const saver = useVideoSave()
    await saver.save(URL_, 'v_1.mp4')
    expect([click.mock.calls.length, toasts()]).toEqual([1, ['下载已开始']])
    status = 404
    await saver.save(URL_, 'v_1.mp4')
    expect(open).toHaveBeenCalledWith(URL_, '_blank', 'noopener,noreferrer')
    expect(toasts()).toContain('已在新窗口打开视频，可右键另存为')
    open.mockImplementation(() => {
      throw new Error('blocked')
    })
    await saver.save(URL_, 'v_1.mp4')
    expect(toasts()).toContain('视频下载失败')
  })
})
