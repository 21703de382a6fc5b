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

// Read by other features: the production history (materials library) and the
// desktop-shell test (image and video pages).
export { isDesktopShell, isPreviewMode } from './client/localAgentManager'
export {
  HISTORY_KEY as PRODUCTION_HISTORY_KEY,
  loadHistory as loadProductionHistory,
  productionHistory,
  type ProductionRecord,
} from './client/liveAgent'
