// Where a video element is and how long it runs, for the players' seek bars.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'

// "<m>:<ss>"; unknown or zero durations read "0:00".
export function clockTime(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`
}

const EVENTS = ['timeupdate', 'durationchange', 'loadedmetadata', 'seeked', 'emptied'] as const

// Follows the element the ref holds (players recreate theirs for each address).
export function usePlayhead(element: Ref<HTMLVideoElement | null>) {
  const current = ref(0)
  const duration = ref(0)

  function sync(): void {
    const v = element.value
    current.value = v?.currentTime ?? 0
    const d = v?.duration ?? 0
    // a live stream reports an endless duration: nothing to seek in
    duration.value = Number.isFinite(d) && d > 0 ? d : 0
  }

  function detach(v: HTMLVideoElement | null | undefined): void {
    for (const name of EVENTS) v?.removeEventListener(name, sync)
  }

  watch(
    element,
    (v, old) => {
      detach(old)
      for (const name of EVENTS) v?.addEventListener(name, sync)
      sync()
    },
    { flush: 'post' },
  )
  onBeforeUnmount(() => detach(element.value))

  function seek(value: number | number[]): void {
    const at = Array.isArray(value) ? value[0] : value
    const v = element.value
    if (!v || !Number.isFinite(at)) return
    const target = Math.min(Math.max(at, 0), duration.value || at)
    v.currentTime = target
    current.value = target
  }

  return { current, duration, seek }
}
