import type { RouteRecordRaw } from 'vue-router'
import { routeTitles } from '@/core/routes'
import { onSessionChange } from '@/core/session'
import { loadOnlineModels, resetOnlineModels } from './tasks'

export * from './tasks'
export { imageBaseName } from './image/imageFileName'
// saving a video with its progress line, for every page that offers one
export { useVideoSave } from './video/useVideoSave'
export { videoFileName } from './video/videoFileName'
export { SaveProgressLine } from './shared'
// the stored histories, for every feature that reads them
export * from './history/records'
export { imageHistoryKind, readHistory, readStoredHistory, shortDramaHistoryKind, videoHistoryKind } from './history/kinds'
export { listClientTasks } from './history/api'

export const creationRoutes: RouteRecordRaw[] = [
  { path: '/chat', name: 'chat', component: () => import('./chat/ChatPage.vue'), meta: { title: routeTitles.chat } },
  { path: '/image', name: 'image', component: () => import('./image/ImagePage.vue'), meta: { title: routeTitles.image } },
  { path: '/video', name: 'video', component: () => import('./video/VideoPage.vue'), meta: { title: routeTitles.video } },
  {
    path: '/short-drama',
    name: 'short-drama',
    component: () => import('./short_drama/ShortDramaPage.vue'),
    meta: { title: routeTitles['short-drama'] },
  },
]

// Start-up: the model catalogue follows the member session.
export function installCreation(): void {
  onSessionChange({
    signedIn: () => void loadOnlineModels(true),
    ready: () => void loadOnlineModels(),
    signedOut: resetOnlineModels,
  })
}
