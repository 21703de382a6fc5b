import type { RouteRecordRaw } from 'vue-router'
import { routeTitles } from '@/core/shell/routes'

const workbench = () => import('./workbench/WorkbenchPage.vue')
const resources = () => import('./resources/ResourcesPage.vue')

export const talkingHeadRoutes: RouteRecordRaw[] = [
  { path: '/oral', name: 'oral', component: () => import('./records/OralPage.vue'), meta: { title: routeTitles.oral } },
  { path: '/workbench', name: 'workbench', component: workbench, meta: { title: routeTitles.workbench } },
  { path: '/video-editor', name: 'video-editor', component: workbench, meta: { title: routeTitles['video-editor'] } },
  { path: '/publish', name: 'publish', component: () => import('./publish/PublishPage.vue'), meta: { title: routeTitles.publish } },
  { path: '/resources', name: 'resources', component: resources, meta: { title: routeTitles.resources } },
  { path: '/voice-manager', name: 'voice-manager', component: resources, meta: { title: routeTitles['voice-manager'] } },
  { path: '/avatar-manager', name: 'avatar-manager', component: resources, meta: { title: routeTitles['avatar-manager'] } },
  { path: '/history', name: 'history', component: () => import('./records/HistoryPage.vue'), meta: { title: routeTitles.history } },
]

// The plug-in market panel of the settings page, loaded on first use (its own
// chunk), and the page-wide service state it reads.
export const loadLocalServicePanel = () => import('./local_service/LocalServicePanel.vue')
export { provideLocalService } from './local_service/context'
