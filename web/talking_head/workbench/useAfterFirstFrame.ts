// True once the owner's first frame is on the screen: what lies below the fold
// is built then, so opening a large page shows what is in view at once.
import { onBeforeUnmount, onMounted, ref } from 'vue'
import { afterNextPaint } from '@/core/afterPaint'

export function useAfterFirstFrame() {
  const ready = ref(false)
  let cancel = () => {}

  onMounted(() => {
    cancel = afterNextPaint(() => (ready.value = true))
  })
  onBeforeUnmount(() => cancel())

  return ready
}
