import { afterEach, describe, expect, it, vi } from 'vitest'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useAfterFirstFrame } from './useAfterFirstFrame'

// Frames drawn by hand; the task after a frame runs on the fake clock.
function fakeFrames() {
  vi.useFakeTimers()
  const callbacks = new Map<number, FrameRequestCallback>()
  let next = 0
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => (callbacks.set(++next, cb), next))
  vi.stubGlobal('cancelAnimationFrame', (id: number) => callbacks.delete(id))
  return {
    draw() {
      const due = [...callbacks.values()]
      callbacks.clear()
      due.forEach((cb) => cb(0))
    },
    pending: () => callbacks.size,
  }
}

afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('after the first frame', () => {
  it('turns true only once the first frame is drawn and the next one begins, then the task after it', async () => {
    const frames = fakeFrames()
    const { result: ready } = withSetup(useAfterFirstFrame)
    await vi.advanceTimersByTimeAsync(50)
    expect(ready.value).toBe(false)
    frames.draw()
    await vi.advanceTimersByTimeAsync(0)
    expect(ready.value).toBe(false)
    frames.draw()
    expect(ready.value).toBe(false)
    await vi.advanceTimersByTimeAsync(0)
    expect(ready.value).toBe(true)
  })

  it.each([
    ['before the first frame', 0],
    ['between the frames', 1],
    ['after the second frame', 2],
  ])('never turns true for an owner gone %s', async (_, drawn) => {
    const frames = fakeFrames()
    const { result: ready, wrapper } = withSetup(useAfterFirstFrame)
    for (let i = 0; i < drawn; i++) frames.draw()
    wrapper.unmount()
    expect(frames.pending()).toBe(0)
    await vi.advanceTimersByTimeAsync(50)
    expect(ready.value).toBe(false)
  })
})
