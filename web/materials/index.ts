import type { RouteRecordRaw } from 'vue-router'
import { FolderOpened } from '@element-plus/icons-vue'
import type { NavItem } from '@/core/shell/navigation'

export const materialsTitles = { materials: '素材' }

export const materialsRoutes: RouteRecordRaw[] = [
  { path: '/materials', name: 'materials', component: () => import('./library/MaterialsPage.vue'), meta: { title: materialsTitles.materials } },
]

export const materialsNav = {
  materials: { label: '素材', icon: FolderOpened, to: '/materials', activeOn: ['materials'] },
} satisfies Record<string, NavItem>
