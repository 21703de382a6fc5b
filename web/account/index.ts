import type { RouteRecordRaw } from 'vue-router'
import { routeTitles } from '@/core/shell/routes'

export const accountRoutes: RouteRecordRaw[] = [
  {
    path: '/login',
    name: 'login',
    component: () => import('./login/LoginPage.vue'),
    meta: { title: routeTitles.login, public: true },
  },
  {
    path: '/settings',
    name: 'settings',
    component: () => import('./settings/SettingsPage.vue'),
    meta: { title: routeTitles.settings },
  },
]
