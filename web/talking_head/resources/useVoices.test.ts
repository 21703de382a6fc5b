import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { json, mockFetch, type FetchCall } from '@/test_support/testFetch'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { recordingFile, useVoices } from './useVoices'

const messages = vi.hoisted(() => [] as string[])
vi.mock('element-plus/es/components/message/index.mjs', () => {
  const say = (text: string) => void messages.push(text)
  return { ElMessage: Object.assign(say, { success: say, error: say, warning: say, info: say }) }
})

// A recorder that hands over one chunk when stopped, as a browser's does.
class FakeRecorder {
  static made: FakeRecorder[] = []
  static webm = true
  static isTypeSupported = (type: string) => FakeRecorder.webm && type.startsWith('audio/webm')
  ondataavailable: ((e: { data: Blob }) => void) | null = null
  onstop: (() => void) | null = null
  state = 'inactive'
  mimeType: string
  constructor(
    readonly stream: unknown,
    readonly options?: { mimeType: string },
  ) {
    this.mimeType = options?.mimeType ?? 'audio/mp4'
    FakeRecorder.made.push(this)
  }
  start() {
    this.state = 'recording'
  }
  stop() {
    if (this.state === 'inactive') throw new Error('InvalidStateError')
    this.state = 'inactive'
    this.ondataavailable?.({ data: new Blob([]) })
    this.ondataavailable?.({ data: new Blob(['opus'], { type: 'audio/webm' }) })
    queueMicrotask(() => this.onstop?.())
  }
}

const track = { stop: vi.fn() }
let microphone: () => Promise<unknown>

beforeEach(() => {
  vi.useFakeTimers()
  FakeRecorder.made = []
  FakeRecorder.webm = true
  track.stop.mockClear()
  microphone = async () => ({ getTracks: () => [track] })
  vi.stubGlobal('MediaRecorder', FakeRecorder)
  vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: () => microphone() } })
})
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  messages.length = 0
})

const path = (call: FetchCall) => new URL(call.url).pathname

async function recorded(seconds = 3) {
  const { result, wrapper } = withSetup(useVoices)
  result.toggleRecording()
  await vi.advanceTimersByTimeAsync(seconds * 1000)
  return { v: result, wrapper }
}

describe('recording a voice', () => {
  it('counts the seconds, and once stopped is ready with the microphone released', async () => {
    const { v } = await recorded(3)
    expect(v.recording.value).toBe(true)
    expect(v.seconds.value).toBe(3)
    expect(FakeRecorder.made[0].options?.mimeType).toBe('audio/webm;codecs=opus')
    v.toggleRecording()
    await vi.advanceTimersByTimeAsync(2000)
    expect(v.recording.value).toBe(false)
    expect(v.seconds.value).toBe(3)
    expect(v.recordState.value).toBe('ready')
    expect(track.stop).toHaveBeenCalled()
  })

  it.each([
    ['refused', () => Promise.reject(new DOMException('denied', 'NotAllowedError'))],
    ['without a recorder for the format', () => {
      vi.stubGlobal('MediaRecorder', class { constructor() { throw new DOMException('no', 'NotSupportedError') } })
      return Promise.resolve({ getTracks: () => [track] })
    }],
  ])('a microphone %s says so and does not record', async (_, ask) => {
    microphone = ask
    const { v } = await recorded(2)
    expect(messages).toEqual(['录音启动失败，请检查麦克风权限'])
    expect(v.recording.value).toBe(false)
    expect(v.seconds.value).toBe(0)
  })

  it('registers the recording as a form of the file and the trimmed name, then lists the voices again', async () => {
    const calls = mockFetch((call) =>
      path(call) === '/api/live-agent/voices'
        ? json({ code: 200, data: [{ name: '小美', id: 'user-1', demoUrl: 'http://127.0.0.1:8020/v.mp3' }] })
        : json({ code: 200, msg: '音色注册成功', data: { id: 'user-1' } }),
    )
    const { v } = await recorded()
    v.toggleRecording()
    await vi.advanceTimersByTimeAsync(0)
    v.newName.value = '  小美 '
    await v.save()
    const form = calls[0].body as FormData
    expect(path(calls[0])).toBe('/api/live-agent/voice/register')
    expect([...form.keys()]).toEqual(['audio', 'name'])
    const file = form.get('audio') as File
    expect([file.name, file.type, await file.text()]).toEqual(['recording.webm', 'audio/webm', 'opus'])
    expect(form.get('name')).toBe('小美')
    expect(messages).toEqual(['新音色注册成功'])
    expect([v.newName.value, v.recordState.value]).toEqual(['', ''])
    expect(v.voices.value.map((x) => x.name)).toEqual(['小美'])
  })

  it('a web view without WebM records in its own format and names the file after it', async () => {
    FakeRecorder.webm = false
    const calls = mockFetch(() => json({ code: 200, data: [] }))
    const { v } = await recorded()
    v.toggleRecording()
    await vi.advanceTimersByTimeAsync(0)
    v.newName.value = '小美'
    await v.save()
    expect(FakeRecorder.made[0].options).toBeUndefined()
    const file = (calls[0].body as FormData).get('audio') as File
    expect([file.name, file.type]).toEqual(['recording.m4a', 'audio/mp4'])
  })

  it.each([
    ['audio/webm;codecs=opus', 'recording.webm', 'audio/webm'],
    ['', 'recording.webm', 'audio/webm'],
    ['video/mp4; codecs="mp4a.40.2"', 'recording.m4a', 'audio/mp4'],
    ['audio/ogg;codecs=opus', 'recording.ogg', 'audio/ogg'],
  ])('a recording of type %j is sent as %s (%s)', (recorded, name, type) => {
    expect(recordingFile(recorded)).toEqual({ name, type })
  })

  it('a refused registration keeps the name and the recording for another try', async () => {
    mockFetch(() => json({ code: 400, msg: '录音太短' }, 400))
    const { v } = await recorded()
    v.toggleRecording()
    await vi.advanceTimersByTimeAsync(0)
    v.newName.value = '小美'
    await v.save()
    expect(messages).toEqual(['音色注册失败'])
    expect([v.newName.value, v.recordState.value, v.saving.value]).toEqual(['小美', 'ready', false])
  })

  it('leaving the page while recording stops the counter and releases the microphone', async () => {
    const { v, wrapper } = await recorded(2)
    wrapper.unmount()
    await vi.advanceTimersByTimeAsync(3000)
    expect(v.seconds.value).toBe(2)
    expect(FakeRecorder.made[0].state).toBe('inactive')
    expect(track.stop).toHaveBeenCalled()
  })
})

describe('voice list and preview', () => {
  it('a failed or unlistable answer keeps the list as it was, silently', async () => {
    let answer: () => Response = () => json({ code: 200, data: [{ name: 'A', id: '1', demoUrl: '' }] })
    mockFetch(() => answer())
    const { result: v } = withSetup(useVoices)
    await v.load()
    answer = () => json({ code: 200, data: { voices: [] } })
    await v.load()
    answer = () => new Response('<html>', { status: 502 })
    await v.load()
    expect(v.voices.value.map((x) => x.name)).toEqual(['A'])
    expect([v.loading.value, messages]).toEqual([false, []])
  })

  it('a voice without a sample warns and plays nothing; a failing sample says so and clears the player', async () => {
    const played: string[] = []
    let fail = false
    vi.stubGlobal(
      'Audio',
      class {
        onerror: (() => void) | null = null
        onended: (() => void) | null = null
        constructor(readonly src: string) {}
        play() {
          played.push(this.src)
          return fail ? Promise.reject(new Error('NotSupportedError')) : Promise.resolve()
        }
        pause() {}
      },
    )
    const { result: v } = withSetup(useVoices)
    v.preview({ name: '小美', id: '1', demoUrl: '' })
    expect([messages, played, v.playing.value]).toEqual([['暂无试听音频'], [], false])
    v.preview({ name: '小美', id: '1', demoUrl: 'http://127.0.0.1:8020/a.mp3' })
    expect([v.playing.value, v.playingName.value]).toEqual([true, '小美'])
    fail = true
    v.preview({ name: '小帅', id: '2', demoUrl: 'http://127.0.0.1:8020/b.mp3' })
    await vi.advanceTimersByTimeAsync(0)
    expect(messages).toEqual(['暂无试听音频', '试听播放失败'])
    expect([v.playing.value, v.playingName.value]).toEqual([false, ''])
  })
})
