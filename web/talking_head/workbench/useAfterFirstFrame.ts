// True once the owner's first frame is on the screen: what lies below the fold
// is built then, so opening a large page shows what is in view at once.
import { onBeforeUnmount, onMounted, ref } from 'vue'

export function useAfterFirstFrame() {
  const ready = ref(false)
  let frame = 0
  let timer: ReturnType<typeof setTimeout> | undefined

  onMounted(() => {
    // a frame callback runs before its frame is painted, so the second one comes after the first frame
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => (ready.value = true), 0)
      })
    })
  })
  onBeforeUnmount(() => {
    cancelAnimationFrame(frame)
    clearTimeout(timer)
  })

  return ready
}
