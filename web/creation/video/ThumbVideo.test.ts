import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import ThumbVideo from './ThumbVideo.vue'

// An IntersectionObserver that the test moves into and out of view.
function fakeObserver() {
  const observers: { callback: IntersectionObserverCallback; targets: Element[]; disconnected: boolean }[] = []
  class Fake {
    entry: (typeof observers)[number]
    constructor(callback: IntersectionObserverCallback) {
      this.entry = { callback, targets: [], disconnected: false }
      observers.push(this.entry)
    }
    observe(target: Element) {
      this.entry.targets.push(target)
    }
    disconnect() {
      this.entry.disconnected = true
    }
  }
  vi.stubGlobal('IntersectionObserver', Fake)
  const show = (isIntersecting: boolean) => {
    for (const o of observers)
      if (!o.disconnected) o.callback(o.targets.map((target) => ({ target, isIntersecting }) as IntersectionObserverEntry), o as never)
  }
  return { observers, show }
}

// Frames that the test draws by hand; the task after a frame runs on the fake clock.
function fakeFrames() {
  vi.useFakeTimers()
  const callbacks: FrameRequestCallback[] = []
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => callbacks.push(cb))
  // a frame drawn, and the one after it
  return async () => {
    for (let i = 0; i < 2; i++) for (const cb of callbacks.splice(0)) cb(0)
    await vi.advanceTimersByTimeAsync(0)
  }
}

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('history video thumbnail', () => {
  it('becomes a video only once it comes near the view and its frame is drawn, one a frame, and stays one', async () => {
    const io = fakeObserver()
    const frame = fakeFrames()
    const thumbs = ['a', 'b'].map((n) => mount(ThumbVideo, { props: { src: `https://cdn.example/${n}.mp4` } }))
    const videos = () => thumbs.map((t) => t.element.getAttribute('src') ?? '')
    io.show(false)
    await frame()
    expect(videos()).toEqual(['', ''])
    io.show(true)
    await thumbs[0].vm.$nextTick()
    expect(videos()).toEqual(['', ''])
    await frame()
    expect(videos()).toEqual(['https://cdn.example/a.mp4', ''])
    await frame()
    expect(videos()).toEqual(['https://cdn.example/a.mp4', 'https://cdn.example/b.mp4'])
    expect(io.observers.every((o) => o.disconnected)).toBe(true)
    io.show(false)
    await frame()
    expect(videos()).toEqual(['https://cdn.example/a.mp4', 'https://cdn.example/b.mp4'])
    thumbs.forEach((t) => t.unmount())
  })

  it('stops watching, and waiting for its turn, when it goes before being seen', async () => {
    const io = fakeObserver()
    const frame = fakeFrames()
    mount(ThumbVideo, { props: { src: 'https://cdn.example/v.mp4' } }).unmount()
    expect(io.observers[0].disconnected).toBe(true)
    const gone = mount(ThumbVideo, { props: { src: 'https://cdn.example/gone.mp4' } })
    const next = mount(ThumbVideo, { props: { src: 'https://cdn.example/next.mp4' } })
    io.show(true)
    gone.unmount()
    await frame()
    expect(next.find('video').attributes('src')).toBe('https://cdn.example/next.mp4')
    next.unmount()
    await frame()
  })
})
