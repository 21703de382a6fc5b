// The pages the core's own screens lead to. They belong to features; these are
// the addresses the app keeps for them.
import type { RouteLocationNormalized } from 'vue-router'

export const places = {
  home: '/chat',
  signIn: '/login',
  profile: '/profile',
  profilePanel: '/settings?panel=profile',
  recharge: '/settings?panel=profile#recharge',
  about: '/settings?panel=about',
} as const

// Whether `route` is the page `place` names: its route, with the query the place sets.
export function isAt(route: Pick<RouteLocationNormalized, 'matched' | 'query'>, place: string): boolean {
  const { pathname, searchParams } = new URL(place, 'http://app')
  if (route.matched.at(-1)?.path !== pathname) return false
  for (const [key, value] of searchParams) if (route.query[key] !== value) return false
  return true
}
