import type { RouteRecordRaw } from 'vue-router'
import { placeholderRoute, routeTitles } from '@/core/routes'

const workbench = () => import('./workbench/WorkbenchPage.vue')

export const talkingHeadRoutes: RouteRecordRaw[] = [
  placeholderRoute('/oral', 'oral'),
  { path: '/workbench', name: 'workbench', component: workbench, meta: { title: routeTitles.workbench } },
  { path: '/video-editor', name: 'video-editor', component: workbench, meta: { title: routeTitles['video-editor'] } },
  placeholderRoute('/publish', 'publish'),
  placeholderRoute('/resources', 'resources'),
  placeholderRoute('/voice-manager', 'voice-manager'),
  placeholderRoute('/avatar-manager', 'avatar-manager'),
  placeholderRoute('/history', 'history'),
]

// The plug-in market panel of the settings page, loaded on first use (its own
// chunk), and the page-wide service state it reads.
export const loadLocalServicePanel = () => import('./local_service/LocalServicePanel.vue')
export { provideLocalService } from './local_service/context'
