import { createRouter, createWebHistory, type RouterHistory } from 'vue-router'
import { setReloginRouter } from './api'
import { routes, windowTitle } from './routes'
import { isLoggedIn, waitForAuthReady } from './session'

export function createAppRouter(history: RouterHistory = createWebHistory()) {
  const router = createRouter({ history, routes })

  router.beforeEach(async (to) => {
    if (to.meta.public) return true
    await waitForAuthReady()
    if (isLoggedIn()) return true
    return { path: '/login', query: { redirect: to.fullPath } }
  })

  router.afterEach((to) => {
    document.title = windowTitle(to.meta.title)
  })

  setReloginRouter(router)
  return router
}
