import type { RouteRecordRaw } from 'vue-router'
import { routeTitles } from '@/core/shell/routes'

export const materialsRoutes: RouteRecordRaw[] = [
  { path: '/materials', name: 'materials', component: () => import('./library/MaterialsPage.vue'), meta: { title: routeTitles.materials } },
]
