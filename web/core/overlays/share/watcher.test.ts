import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeBridge, removeBridge } from '@/test_support/fakeBridge'

type Watcher = typeof import('./watcher')
let w: Watcher
let board: { text: string; readText: ReturnType<typeof vi.fn>; writeText: ReturnType<typeof vi.fn> }

const TOKEN = '#QWmat-abc123def456Q#'

beforeEach(async () => {
  vi.useFakeTimers()
  sessionStorage.clear()
  board = {
    text: '',
    readText: vi.fn(async () => board.text),
    writeText: vi.fn(async (t: string) => void (board.text = t)),
  }
  Object.defineProperty(navigator, 'clipboard', { value: board, configurable: true })
  vi.resetModules()
  w = await import('./watcher')
})

afterEach(() => {
  w.stopWatching()
  vi.useRealTimers()
})

async function copy(text: string): Promise<void> {
  board.text = text
  await vi.advanceTimersByTimeAsync(1500)
}

describe('share token watcher', () => {
  it('offers a copied token on the next read and stops reading when stopped', async () => {
    w.startWatching()
    await copy(`分享 ${TOKEN}`)
    expect(w.pendingToken.value).toMatchObject({ kind: 'material', materialKey: 'mat-abc123def456' })
    w.stopWatching()
    const reads = board.readText.mock.calls.length
    await vi.advanceTimersByTimeAsync(6000)
    expect(board.readText.mock.calls.length).toBe(reads)
  })

  it('only the last of several users stops the watcher', async () => {
    w.startWatching()
    w.startWatching()
    w.stopWatching()
    await copy('#Q123456Q#')
    expect(w.pendingToken.value).toMatchObject({ kind: 'author', inviteCode: '123456' })
  })

  it('a dismissed token is not offered again, even copied anew', async () => {
    w.startWatching()
    await copy(TOKEN)
    await w.dismissToken()
    expect(w.pendingToken.value).toBeNull()
    expect(board.text).toBe('')
    expect(JSON.parse(sessionStorage.getItem(w.DISMISSED_KEY)!)).toEqual([TOKEN.toLowerCase()])
    await copy(TOKEN)
    await copy(`再来一次 ${TOKEN}`)
    expect(w.pendingToken.value).toBeNull()
  })

  it('opening empties the clipboard while it still holds the token', async () => {
    w.startWatching()
    await copy(TOKEN)
    await w.openToken()
    expect(board.writeText).toHaveBeenCalledWith('')
    expect(board.text).toBe('')
    await copy(TOKEN)
    expect(w.pendingToken.value).toBeNull()
  })

  it('leaves a clipboard that moved on to other text', async () => {
    w.startWatching()
    await copy(TOKEN)
    board.text = '别的内容'
    await w.dismissToken()
    expect(board.writeText).not.toHaveBeenCalled()
  })

  it('reads nothing while hidden and is silent when reading is refused', async () => {
    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true)
    w.startWatching()
    await copy(TOKEN)
    expect(w.pendingToken.value).toBeNull()
    hidden.mockReturnValue(false)
    board.readText.mockRejectedValue(new DOMException('denied', 'NotAllowedError'))
    await copy(TOKEN)
    expect(w.pendingToken.value).toBeNull()
    hidden.mockRestore()
  })

  it('a paste event is considered at once', async () => {
    w.startWatching()
    const event = new Event('paste') as ClipboardEvent
    Object.defineProperty(event, 'clipboardData', { value: { getData: () => '#Q654321Q#' } })
    document.dispatchEvent(event)
    expect(w.pendingToken.value).toMatchObject({ kind: 'author', inviteCode: '654321' })
  })

  it('a share text the app copied itself is withdrawn and never offered', async () => {
    sessionStorage.setItem(w.DISMISSED_KEY, '{broken')
    w.startWatching()
    await copy(TOKEN)
    w.markShareTextSeen(`【QEL AI 口令】… \n${TOKEN}`)
    expect(w.pendingToken.value).toBeNull()
    await copy(`x ${TOKEN}`)
    expect(w.pendingToken.value).toBeNull()
  })

  it('inside the desktop shell the host reads and clears the clipboard', async () => {
    let text = ''
    const bridge = fakeBridge({
      'plugin:clipboard|read_text': () => text,
      'plugin:clipboard|clear': () => void (text = ''),
    })
    try {
      w.startWatching()
      text = `复制 ${TOKEN}`
      await vi.advanceTimersByTimeAsync(1500)
      expect(w.pendingToken.value).toMatchObject({ kind: 'material' })
      await w.openToken()
      expect(bridge.count('plugin:clipboard|clear')).toBe(1)
      expect(text).toBe('')
      expect(board.readText).not.toHaveBeenCalled()
    } finally {
      removeBridge()
    }
  })

  it('a host read that fails is silent and offers nothing', async () => {
    board.text = TOKEN
    fakeBridge({
      'plugin:clipboard|read_text': () => {
        throw '剪贴板不可用'
      },
    })
    try {
      w.startWatching()
      await vi.advanceTimersByTimeAsync(3000)
      window.dispatchEvent(new Event('focus'))
      await vi.advanceTimersByTimeAsync(0)
      expect(w.pendingToken.value).toBeNull()
    } finally {
      removeBridge()
    }
  })
})
