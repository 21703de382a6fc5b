import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { ElSlider } from 'element-plus/es/components/slider/index.mjs'
import VideoPlayer from './VideoPlayer.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

// happy-dom plays nothing: the element's duration is given by hand
function loaded(video: HTMLVideoElement, seconds: number): void {
  Object.defineProperty(video, 'duration', { configurable: true, get: () => seconds })
  video.dispatchEvent(new Event('loadedmetadata'))
}

describe('the result player’s seek bar', () => {
  it('shows the time, seeks within the clip, and starts over for a new address', async () => {
    wrapper = mount(VideoPlayer, { props: { src: 'https://cdn.test/a.mp4', saving: false }, attachTo: document.body })
    const slider = () => wrapper!.findComponent(ElSlider)
    const time = () => wrapper!.get('[data-test="play-time"]').text()
    expect([time(), slider().props('disabled')]).toEqual(['0:00 / 0:00', true])

    const video = wrapper.get('video').element as HTMLVideoElement
    loaded(video, 65.9)
    await wrapper.vm.$nextTick()
    expect([time(), slider().props('disabled'), slider().props('max')]).toEqual(['0:00 / 1:05', false, 65.9])

    slider().vm.$emit('update:modelValue', 30.5)
    await wrapper.vm.$nextTick()
    expect([video.currentTime, time()]).toEqual([30.5, '0:30 / 1:05'])
    slider().vm.$emit('update:modelValue', 99)
    await wrapper.vm.$nextTick()
    expect(video.currentTime).toBe(65.9)

    // the element's own progress moves the bar
    video.currentTime = 61
    video.dispatchEvent(new Event('timeupdate'))
    await wrapper.vm.$nextTick()
    expect(time()).toBe('1:01 / 1:05')

    await wrapper.setProps({ src: 'https://cdn.test/b.mp4' })
    await wrapper.vm.$nextTick()
    expect([time(), slider().props('disabled')]).toEqual(['0:00 / 0:00', true])
  })
})
