import type { RouteRecordRaw } from 'vue-router'
import { DataAnalysis, Microphone } from '@element-plus/icons-vue'
import type { NavItem } from '@/core/shell/navigation'
import { placeholderRoute } from '@/core/shell/routes'
import type { ProductionRecord } from './production/history'

const workbench = () => import('./workbench/WorkbenchPage.vue')
const resources = () => import('./resources/ResourcesPage.vue')

export const talkingHeadTitles = {
  oral: '口播',
  workbench: '口播工作室',
  'video-editor': '视频编辑',
  publish: '发布',
  resources: '资源',
  'voice-manager': '音色',
  'avatar-manager': '数字人',
  history: '制作记录',
  operations: '运营',
}

export const talkingHeadRoutes: RouteRecordRaw[] = [
  { path: '/oral', name: 'oral', component: () => import('./oral/OralPage.vue'), meta: { title: talkingHeadTitles.oral } },
  { path: '/workbench', name: 'workbench', component: workbench, meta: { title: talkingHeadTitles.workbench } },
  { path: '/video-editor', name: 'video-editor', component: workbench, meta: { title: talkingHeadTitles['video-editor'] } },
  { path: '/publish', name: 'publish', component: () => import('./publish/PublishPage.vue'), meta: { title: talkingHeadTitles.publish } },
  { path: '/resources', name: 'resources', component: resources, meta: { title: talkingHeadTitles.resources } },
  { path: '/voice-manager', name: 'voice-manager', component: resources, meta: { title: talkingHeadTitles['voice-manager'] } },
  { path: '/avatar-manager', name: 'avatar-manager', component: resources, meta: { title: talkingHeadTitles['avatar-manager'] } },
  { path: '/history', name: 'history', component: () => import('./records/HistoryPage.vue'), meta: { title: talkingHeadTitles.history } },
  // where the published videos' accounts, strategy and figures will be run from
  placeholderRoute('/operations', 'operations', talkingHeadTitles.operations, '用于账号运营、发布策略和数据看板。'),
]

export const talkingHeadNav = {
  oral: {
    label: '口播',
    icon: Microphone,
    to: '/oral',
    badge: '免费',
    activeOn: ['oral', 'workbench', 'publish', 'history', 'resources', 'voice-manager', 'avatar-manager'],
  },
  operations: { label: '运营', icon: DataAnalysis, to: '/operations', activeOn: ['operations'] },
} satisfies Record<string, NavItem>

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
