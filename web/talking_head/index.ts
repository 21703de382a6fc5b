import type { RouteRecordRaw } from 'vue-router'
import { routeTitles } from '@/core/routes'
import type { ProductionRecord } from './production/history'

const workbench = () => import('./workbench/WorkbenchPage.vue')
const resources = () => import('./resources/ResourcesPage.vue')

export const talkingHeadRoutes: RouteRecordRaw[] = [
  { path: '/oral', name: 'oral', component: () => import('./oral/OralPage.vue'), meta: { title: routeTitles.oral } },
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

// The member's talking-head productions, for the works of the materials page;
// the production history loads on first use (its own chunk).
export type { ProductionRecord } from './production/history'
export async function readProductions(): Promise<ProductionRecord[]> {
  const { loadHistory, productionHistory } = await import('./production/history')
  loadHistory()
  return productionHistory.value
}
