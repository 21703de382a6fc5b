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

// The member copies in another program and comes back to the window.
async function copy(text: string): Promise<void> {
  board.text = text
  window.dispatchEvent(new Event('focus'))
  await vi.advanceTimersByTimeAsync(0)
}

describe('share token watcher', () => {
  it('reads when the window gains focus, never on a timer, and not once stopped', async () => {
    board.text = `分享 ${TOKEN}`
    w.startWatching()
    await vi.advanceTimersByTimeAsync(0)
    expect(w.pendingToken.value).toMatchObject({ kind: 'material', materialKey: 'mat-abc123def456' })
    await w.dismissToken()
    board.text = '#Q123456Q#'
    await vi.advanceTimersByTimeAsync(60_000)
    expect(board.readText).toHaveBeenCalledTimes(2) // at the start and before emptying
    expect(w.pendingToken.value).toBeNull()
    window.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(0)
    expect(w.pendingToken.value).toMatchObject({ kind: 'author', inviteCode: '123456' })
    w.stopWatching()
    const reads = board.readText.mock.calls.length
    await copy('#Q654321Q#')
    document.dispatchEvent(new Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(0)
    expect(board.readText.mock.calls.length).toBe(reads)
  })

  it.each(['copy', 'cut', 'visibilitychange'])('a %s event in the page reads the clipboard', async (type) => {
    w.startWatching()
    await vi.advanceTimersByTimeAsync(0)
    board.text = '#Q123456Q#'
    document.dispatchEvent(new Event(type))
    await vi.advanceTimersByTimeAsync(0)
    expect(w.pendingToken.value).toMatchObject({ kind: 'author', inviteCode: '123456' })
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

  it('inside the desktop shell the host reports each copy, reads and clears the clipboard', async () => {
    let text = ''
    let changed: (message: unknown) => void = () => {}
    const bridge = fakeBridge({
      'plugin:clipboard|read_text': () => text,
      'plugin:clipboard|clear': () => void (text = ''),
      'plugin:clipboard|watch': (_args, send) => void (changed = send),
    })
    const hidden = vi.spyOn(document, 'hidden', 'get')
    try {
      w.startWatching()
      await vi.advanceTimersByTimeAsync(0)
      hidden.mockReturnValue(true)
      text = `复制 ${TOKEN}`
      changed({})
      await vi.advanceTimersByTimeAsync(0)
      expect(w.pendingToken.value).toBeNull()
      hidden.mockReturnValue(false)
      changed({})
      await vi.advanceTimersByTimeAsync(0)
      expect(w.pendingToken.value).toMatchObject({ kind: 'material' })
      await w.openToken()
      expect(bridge.count('plugin:clipboard|clear')).toBe(1)
      expect(text).toBe('')
      expect(board.readText).not.toHaveBeenCalled()
      w.stopWatching()
      const reads = bridge.count('plugin:clipboard|read_text')
      text = '#Q123456Q#'
      changed({})
      await vi.advanceTimersByTimeAsync(0)
      expect(bridge.count('plugin:clipboard|read_text')).toBe(reads)
    } finally {
      hidden.mockRestore()
      removeBridge()
    }
  })

  it('a watch that the host answers after a restart of the watcher is dropped', async () => {
    const channels: { send: (m: unknown) => void; answer: () => void }[] = []
    let text = ''
    const bridge = fakeBridge({
      'plugin:clipboard|read_text': () => text,
      'plugin:clipboard|watch': (_args, send) => new Promise<void>((answer) => channels.push({ send, answer })),
    })
    try {
      w.startWatching()
      w.stopWatching()
      w.startWatching()
      channels[1].answer()
      channels[0].answer()
      await vi.advanceTimersByTimeAsync(0)
      const reads = bridge.count('plugin:clipboard|read_text')
      text = '#Q123456Q#'
      channels[0].send({})
      await vi.advanceTimersByTimeAsync(0)
      expect(bridge.count('plugin:clipboard|read_text')).toBe(reads)
      channels[1].send({})
      await vi.advanceTimersByTimeAsync(0)
      expect(w.pendingToken.value).toMatchObject({ kind: 'author' })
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
      window.dispatchEvent(new Event('focus'))
      await vi.advanceTimersByTimeAsync(0)
      expect(w.pendingToken.value).toBeNull()
    } finally {
      removeBridge()
    }
  })
})
