import type { RouteRecordRaw } from 'vue-router'
import { ChatDotRound, Film, Picture, VideoCamera } from '@element-plus/icons-vue'
import type { NavItem } from '@/core/shell/navigation'
import { onSessionChange } from '@/core/session'
import { loadOnlineModels, resetOnlineModels } from './tasks'

export * from './tasks'
export { imageBaseName } from './image/imageFileName'
// saving a video with its progress line, for every page that offers one
export { useVideoSave } from './video/useVideoSave'
export { videoFileName } from './video/videoFileName'
export { default as SaveProgressLine } from './shared/SaveProgressLine.vue'
// the stored histories, for every feature that reads them
export * from './history/records'
export { imageHistoryKind, readHistory, readStoredHistory, shortDramaHistoryKind, videoHistoryKind } from './history/kinds'
export { listClientTasks } from './history/api'

export const creationTitles = { chat: '交流', image: '图片生成', video: '视频生成', 'short-drama': '短剧' }

export const creationRoutes: RouteRecordRaw[] = [
  { path: '/chat', name: 'chat', component: () => import('./chat/ChatPage.vue'), meta: { title: creationTitles.chat } },
  { path: '/image', name: 'image', component: () => import('./image/ImagePage.vue'), meta: { title: creationTitles.image } },
  { path: '/video', name: 'video', component: () => import('./video/VideoPage.vue'), meta: { title: creationTitles.video } },
  {
    path: '/short-drama',
    name: 'short-drama',
    component: () => import('./short_drama/ShortDramaPage.vue'),
    meta: { title: creationTitles['short-drama'] },
  },
]

export const creationNav = {
  chat: { label: '交流', icon: ChatDotRound, to: '/chat', activeOn: ['chat'] },
  image: { label: '图片', icon: Picture, to: '/image', activeOn: ['image'] },
  video: { label: '视频', icon: VideoCamera, to: '/video', activeOn: ['video'] },
  shortDrama: { label: '短剧', icon: Film, to: '/short-drama', activeOn: ['short-drama'] },
} satisfies Record<string, NavItem>

// Start-up: the model catalogue follows the member session.
export function installCreation(): void {
  onSessionChange({
    signedIn: () => void loadOnlineModels(true),
    ready: () => void loadOnlineModels(),
    signedOut: resetOnlineModels,
  })
}
