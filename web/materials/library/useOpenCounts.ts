// How often each card was opened on this machine.
import { shallowRef } from 'vue'
import { countOpen, readViews } from '../square'

export function useOpenCounts() {
  const counts = shallowRef<Record<string, number>>({})

  function reload(): void {
    counts.value = readViews()
  }
  function count(key: string): void {
    counts.value = countOpen(counts.value, key)
  }
  const of = (key: string) => counts.value[key] ?? 0

  return { counts, reload, count, of }
}
