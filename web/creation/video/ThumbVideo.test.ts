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

afterEach(() => vi.unstubAllGlobals())

describe('history video thumbnail', () => {
  it('becomes a video only once it comes near the view, and stays one', async () => {
    const io = fakeObserver()
    const wrapper = mount(ThumbVideo, { props: { src: 'https://cdn.example/v.mp4' } })
    expect(wrapper.find('video').exists()).toBe(false)
    io.show(false)
    await wrapper.vm.$nextTick()
    expect(wrapper.find('video').exists()).toBe(false)
    io.show(true)
    await wrapper.vm.$nextTick()
    expect(wrapper.find('video').attributes('src')).toBe('https://cdn.example/v.mp4')
    expect(io.observers[0].disconnected).toBe(true)
    wrapper.unmount()
  })

  it('stops watching when it goes before being seen', () => {
    const io = fakeObserver()
    mount(ThumbVideo, { props: { src: 'https://cdn.example/v.mp4' } }).unmount()
    expect(io.observers[0].disconnected).toBe(true)
  })
})
