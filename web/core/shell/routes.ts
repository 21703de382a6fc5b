import type { RouteRecordRaw } from 'vue-router'
import { places } from './places'

export const APP_TITLE = __APP_TITLE__

declare module 'vue-router' {
  interface RouteMeta {
    title?: string
    public?: boolean
    // the placeholder page's text for a page that is not built yet
    placeholderText?: string
  }
}

export function windowTitle(title: string | undefined): string {
  return title ? `${title} - ${APP_TITLE}` : APP_TITLE
}

const PlaceholderPage = () => import('./PlaceholderPage.vue')

// A page that is not built yet: its route, title and navigation item exist,
// and it shows the placeholder card.
export function placeholderRoute(path: string, name: string, title: string, placeholderText?: string): RouteRecordRaw {
  return { path, name, component: PlaceholderPage, meta: { title, placeholderText } }
}

// The whole table: the core's own routes around the features' routes, the
// catch-all last so that every feature path wins over it.
export function assembleRoutes(featureRoutes: RouteRecordRaw[]): RouteRecordRaw[] {
  return [
    { path: '/', redirect: places.home },
    // The desktop window opens on the embedded file's own name.
    { path: '/index.html', redirect: '/' },
    ...featureRoutes,
    {
      path: '/:pathMatch(.*)*',
      name: 'not-found',
      component: () => import('./NotFoundPage.vue'),
      meta: { title: '页面不存在' },
    },
  ]
}
