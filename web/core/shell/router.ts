import {
  createRouter,
  createWebHistory,
  type LocationQueryRaw,
  type RouteRecordRaw,
  type RouterHistory,
} from 'vue-router'
import { setReloginRouter } from '../platform'
import { places } from './places'
import { windowTitle } from './routes'
import { isLoggedIn, waitForAuthReady } from '../session'

// Every key and value fully encoded, so that a full path carried in `redirect`
// stays one query value for any reader of the address.
export function stringifyQuery(query: LocationQueryRaw | undefined): string {
  const parts: string[] = []
  for (const [key, value] of Object.entries(query ?? {})) {
    for (const item of Array.isArray(value) ? value : [value]) {
      if (item === undefined) continue
      const name = encodeURIComponent(key)
      parts.push(item === null ? name : `${name}=${encodeURIComponent(String(item))}`)
    }
  }
  return parts.join('&')
}

// `routes` is the whole table (assembleRoutes): the core knows no feature page.
export function createAppRouter(routes: RouteRecordRaw[], history: RouterHistory = createWebHistory()) {
  const router = createRouter({ history, routes, stringifyQuery })
  setReloginRouter(router)

  router.beforeEach(async (to) => {
    if (to.meta.public) return true
    await waitForAuthReady()
    if (isLoggedIn()) return true
    return { path: places.signIn, query: { redirect: to.fullPath } }
  })

  router.afterEach((to, _from, failure) => {
    if (!failure) document.title = windowTitle(to.meta.title)
  })

  return router
}
