// Back and forward find a page where the member left it. The document never
// scrolls (the shell's box does), so the web view's own restoration has nothing
// to restore: the box's position is kept per history entry here.
import { onBeforeUnmount, type Ref } from 'vue'
import type { RouterHistory } from 'vue-router'

// How long a restore waits for a page that is still loading what it shows.
export const RESTORE_LIMIT_MS = 3000

const positions = new Map<string, number>()
// the history entry that the last back or forward reached
let poppedTo: number | null = null

function entryPosition(): number | null {
  const position = (history.state as { position?: unknown } | null)?.position
  return typeof position === 'number' ? position : null
}

function entryKey(): string {
  return `${entryPosition()}:${location.pathname}${location.search}`
}

// The router's history tells of back and forward before it resolves the route: a page
// already loaded can be shown within the same event, before a popstate listener of ours.
const followed = new WeakSet<RouterHistory>()
function follow(routerHistory: RouterHistory): void {
  if (followed.has(routerHistory)) return
  followed.add(routerHistory)
  routerHistory.listen(() => (poppedTo = entryPosition()))
}

const MEMBER_SCROLLS = ['wheel', 'keydown', 'pointerdown', 'touchstart'] as const

// For the box of one shell: `remember` on its scroll events, `arrive` when a page
// (or another route of the same page) is shown in it.
export function useScrollMemory(box: Ref<HTMLElement | null>, routerHistory: RouterHistory) {
  follow(routerHistory)
  let stopRestore: (() => void) | null = null

  function remember(): void {
    if (box.value && !stopRestore) positions.set(entryKey(), box.value.scrollTop)
  }

  // The page may still be loading its content: try again each time it grows, until
  // the position is reached, the member scrolls or the limit passes.
  function restore(el: HTMLElement, top: number): void {
    const observer = new ResizeObserver(attempt)
    const timer = setTimeout(done, RESTORE_LIMIT_MS)
    function done(): void {
      observer.disconnect()
      clearTimeout(timer)
      for (const type of MEMBER_SCROLLS) el.removeEventListener(type, done)
      stopRestore = null
    }
    function attempt(): void {
      el.scrollTop = top
      if (Math.abs(el.scrollTop - top) < 1) done()
    }
    stopRestore = done
    for (const child of el.children) observer.observe(child)
    for (const type of MEMBER_SCROLLS) el.addEventListener(type, done, { passive: true })
    attempt()
  }

  function arrive(): void {
    stopRestore?.()
    const el = box.value
    if (!el) return
    const key = entryKey()
    if (poppedTo === null || poppedTo !== entryPosition()) {
      // a new entry: what an earlier one at the same place left is not for it
      positions.delete(key)
      return
    }
    const top = positions.get(key)
    if (top) restore(el, top)
  }

  onBeforeUnmount(() => stopRestore?.())
  return { remember, arrive }
}
