import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useImageSave } from './useImageSave'

function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}

type Handler = (cmd: string, args: Record<string, unknown>) => unknown

// The host's bridge as the page sees it; channels deliver to their callback.
function stubBridge(handler: Handler) {
  class Channel {
    constructor(public onmessage: (m: unknown) => void) {}
    id = 1
    close() {}
  }
  window.__QEL_BRIDGE__ = {
    invoke: async (cmd, args = {}) => handler(cmd, args),
    Channel: Channel as never,
    signal: () => {},
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  document.body.innerHTML = ''
})
afterEach(() => {
  unmountAll()
  delete window.__QEL_BRIDGE__
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('inside the desktop shell', () => {
  it('asks for a path, downloads through the host with progress, and clears the line later', async () => {
    const calls: [string, Record<string, unknown>][] = []
    const seen: string[] = []
    const { result: saver } = withSetup(() => useImageSave())
    stubBridge(async (cmd, args) => {
      calls.push([cmd, args])
      if (cmd === 'plugin:dialog|save') return '/home/m/Pictures/a.png'
      const channel = args.onProgress as { onmessage: (m: unknown) => void }
      seen.push(saver.text.value)
      channel.onmessage({ received: 0, total: null, percent: null, stage: 'starting' })
      seen.push(saver.text.value)
      channel.onmessage({ received: 1024, total: 4096, percent: 25, stage: 'downloading' })
      seen.push(`${saver.text.value} ${saver.percent.value}`)
      return '/home/m/Pictures/a.png'
    })
    await saver.save('https://cdn.test/a.png', 'cat-1.png', 'png')
    expect(calls[0]).toEqual(['plugin:dialog|save', { defaultPath: 'cat-1.png', filters: [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'avif'] }] }])
    expect(calls[1][1]).toMatchObject({ url: 'https://cdn.test/a.png', savePath: '/home/m/Pictures/a.png' })
    expect(seen).toEqual(['正在保存...', '正在连接下载服务...', '已下载 1.0 KB / 4.0 KB 25'])
    expect([saver.text.value, saver.percent.value, saver.saving.value]).toEqual(['保存完成', 100, false])
    expect(toasts()).toContain('已保存至 /home/m/Pictures/a.png')
    await vi.advanceTimersByTimeAsync(2500)
    expect([saver.text.value, saver.percent.value]).toEqual(['', null])
  })

  it('a cancelled dialog ends quietly; a failed download shows the host text', async () => {
    const { result: saver } = withSetup(() => useImageSave())
    let answer: unknown = null
    stubBridge(async (cmd) => {
      if (cmd === 'plugin:dialog|save') return answer
      if (cmd === 'download_image_to_path') throw '图片请求失败: 404'
      return '/d'
    })
    await saver.save('https://cdn.test/a.png', 'a.png', 'png')
    expect([saver.text.value, toasts()]).toEqual(['', []])
    answer = '/d/a.png'
    await saver.save('https://cdn.test/a.png', 'a.png', 'png')
    expect(saver.text.value).toBe('图片请求失败: 404')
    expect(toasts()).toContain('图片请求失败: 404')
  })
})

describe('in a plain browser', () => {
  it('downloads with progress under the name the answer type gives, and frees the address later', async () => {
    const body = new ReadableStream({
      start(c) {
        c.enqueue(new Uint8Array(600))
        c.enqueue(new Uint8Array(400))
        c.close()
      },
    })
    const fetched = vi.fn(async () => new Response(body, { headers: { 'Content-Type': 'image/webp', 'Content-Length': '1000' } }))
    vi.stubGlobal('fetch', fetched)
    const revoke = vi.fn()
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: revoke }))
    const names: string[] = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download)
    })
    const { result: saver } = withSetup(() => useImageSave())
    await saver.save('https://cdn.test/pic', 'cat-17.png', 'png')
    expect(fetched).toHaveBeenCalledWith('https://cdn.test/pic', expect.objectContaining({ credentials: 'omit' }))
    expect(names).toEqual(['cat-17.webp'])
    expect(saver.text.value).toBe('保存完成')
    expect(toasts()).toContain('保存成功')
    await vi.advanceTimersByTimeAsync(30_000)
    expect(revoke).toHaveBeenCalledWith('blob:x')
    click.mockRestore()
  })

  it.each([
    ['an error status', () => Promise.resolve(new Response('', { status: 404 })), '图片请求失败：404', 0],
    ['no answer within 180 s', (_: string, init: RequestInit) => new Promise<Response>((_r, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))), '图片下载超时，请检查网络后重试', 180_000],
  ])('%s fails with its text', async (_name, answer, text, wait) => {
    vi.stubGlobal('fetch', answer)
    const { result: saver } = withSetup(() => useImageSave())
    const saving = saver.save('https://cdn.test/a.png', 'a.png', 'png')
    await vi.advanceTimersByTimeAsync(wait)
    await saving
    expect(saver.text.value).toBe(text)
    expect(toasts()).toContain(text)
  })

  it('writes to the file the save picker gives; a cancelled picker ends quietly', async () => {
    const written: Blob[] = []
    const picker = vi.fn(async () => ({ createWritable: async () => ({ write: async (b: Blob) => void written.push(b), close: async () => {} }) }))
    vi.stubGlobal('showSaveFilePicker', picker)
    vi.stubGlobal('fetch', async () => new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'image/png' } }))
    const { result: saver } = withSetup(() => useImageSave())
    await saver.save('https://cdn.test/a.png', 'a.png', 'png')
    expect(picker).toHaveBeenCalledWith(expect.objectContaining({ suggestedName: 'a.png' }))
    expect(written[0].size).toBe(3)
    expect(toasts()).toContain('保存成功')

    picker.mockRejectedValueOnce(new DOMException('cancelled', 'AbortError'))
    await vi.advanceTimersByTimeAsync(3000)
    await saver.save('https://cdn.test/a.png', 'a.png', 'png')
    expect(saver.text.value).toBe('')
  })
})
