// The member's favourite cards (the "我的收藏" topic), kept on this machine.
import { shallowRef } from 'vue'
import { readFavorites, toggleFavorite } from '../square'

export function useFavorites() {
  const keys = shallowRef<Set<string>>(new Set())

  function reload(): void {
    keys.value = readFavorites()
  }
  function toggle(key: string): void {
    keys.value = toggleFavorite(keys.value, key)
  }

  const has = (key: string) => keys.value.has(key)

  return { keys, has, reload, toggle }
}

export type Favorites = ReturnType<typeof useFavorites>
