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
