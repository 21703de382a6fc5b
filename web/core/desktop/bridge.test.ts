import { afterEach, describe, expect, it } from 'vitest'
import { invoke, invokeWithChannel, isDesktopShell, joinPath, NOT_IN_DESKTOP_SHELL } from './bridge'

describe('joinPath', () => {
  it.each([
    [['/home/a/Downloads', 'x.png'], '/home/a/Downloads/x.png'],
    [['/home/a/Downloads/', '/x.png'], '/home/a/Downloads/x.png'],
    [['C:\\Users\\a\\Downloads', 'x.png'], 'C:\\Users\\a\\Downloads\\x.png'],
    [['C:\\Users\\a\\Downloads\\', 'x.png'], 'C:\\Users\\a\\Downloads\\x.png'],
    [['', 'x.png'], 'x.png'],
    [[], ''],
  ])('%j → %s', (parts, joined) => {
    expect(joinPath(...parts)).toBe(joined)
  })
})

describe('bridge', () => {
  afterEach(() => {
    delete window.__QEL_BRIDGE__
  })

  it('outside the desktop shell refuses native calls', async () => {
    expect(isDesktopShell()).toBe(false)
    await expect(invoke('write_bytes_to_path')).rejects.toThrow(NOT_IN_DESKTOP_SHELL)
  })

  it('turns the host rejection text into the error message and closes the channel', async () => {
    const closed: number[] = []
    class Channel {
      static next = 1
      id = Channel.next++
      constructor(public onmessage: (m: unknown) => void) {}
      close() {
        closed.push(this.id)
      }
    }
    window.__QEL_BRIDGE__ = {
      Channel,
      signal: () => {},
      invoke: async (_cmd, args) => {
        ;(args?.onProgress as Channel).onmessage({ stage: 'starting' })
        throw '图片请求失败: 404'
      },
    }
    const seen: unknown[] = []
    await expect(
      invokeWithChannel('download_image_to_path', { url: 'u' }, 'onProgress', (m) => seen.push(m)),
    ).rejects.toThrow('图片请求失败: 404')
    expect(seen).toEqual([{ stage: 'starting' }])
    expect(closed).toEqual([1])
  })
})
