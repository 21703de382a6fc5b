// The member's favourite cards (the "我的收藏" topic), kept on this machine.
import { shallowRef } from 'vue'
import { readFavorites, toggleFavorite } from '../square'

export function useFavorites() {
  const favorites = shallowRef<Set<string>>(new Set())

  function reload(): void {
    favorites.value = readFavorites()
  }
  function toggle(key: string): void {
    favorites.value = toggleFavorite(favorites.value, key)
  }

  return { favorites, reload, toggle }
}

export type Favorites = ReturnType<typeof useFavorites>
