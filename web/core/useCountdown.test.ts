import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useCountdown } from './useCountdown'

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  unmountAll()
  vi.useRealTimers()
})

describe('countdown', () => {
  it('ticks once a second, calls back once at 0 and stays stopped', async () => {
    const done = vi.fn()
    const { result: c } = withSetup(() => useCountdown(done))
    c.start(3)
    expect([c.seconds.value, c.running.value]).toEqual([3, true])
    await vi.advanceTimersByTimeAsync(2000)
    expect(c.seconds.value).toBe(1)
    expect(done).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1000)
    expect([c.seconds.value, c.running.value]).toEqual([0, false])
    await vi.advanceTimersByTimeAsync(5000)
    expect(done).toHaveBeenCalledTimes(1)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('restarts from the new total and stop() ends it without the callback', async () => {
    const done = vi.fn()
    const { result: c } = withSetup(() => useCountdown(done))
    c.start(5)
    await vi.advanceTimersByTimeAsync(3000)
    c.start(5)
    await vi.advanceTimersByTimeAsync(3000)
    expect(c.seconds.value).toBe(2)
    expect(vi.getTimerCount()).toBe(1)
    c.stop()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(done).not.toHaveBeenCalled()
    expect(c.seconds.value).toBe(0)
    c.start(0)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('stops when its owner goes: an unmounted component or a stopped scope', async () => {
    const done = vi.fn()
    const { result: c, wrapper } = withSetup(() => useCountdown(done))
    c.start(60)
    wrapper.unmount()
    expect(c.seconds.value).toBe(0)

    const scope = effectScope()
    const d = scope.run(() => useCountdown(done))!
    d.start(60)
    scope.stop()
    await vi.advanceTimersByTimeAsync(120_000)
    expect(done).not.toHaveBeenCalled()
    expect(vi.getTimerCount()).toBe(0)
  })
})
