// A countdown in whole seconds, one tick a second. It stops at 0 (then calls
// `onDone`), when started again, and when its owner (component or effect scope)
// goes away, so no page leaves a timer behind.
import { computed, getCurrentScope, onScopeDispose, ref } from 'vue'

export function useCountdown(onDone?: () => void) {
  const seconds = ref(0)
  let timer: ReturnType<typeof setInterval> | undefined

  function stop() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
    seconds.value = 0
  }

  function start(total: number) {
    stop()
    if (!(total > 0)) return
    seconds.value = Math.ceil(total)
    timer = setInterval(() => {
      seconds.value -= 1
      if (seconds.value > 0) return
      stop()
      onDone?.()
    }, 1000)
  }

  if (getCurrentScope()) onScopeDispose(stop)

  return { seconds, running: computed(() => seconds.value > 0), start, stop }
}
