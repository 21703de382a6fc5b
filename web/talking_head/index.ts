import type { RouteRecordRaw } from 'vue-router'
import { placeholderRoute } from '@/core/routes'

export const talkingHeadRoutes: RouteRecordRaw[] = [
  placeholderRoute('/oral', 'oral'),
  placeholderRoute('/workbench', 'workbench'),
  placeholderRoute('/video-editor', 'video-editor'),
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
