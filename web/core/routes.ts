import type { RouteRecordRaw } from 'vue-router'

export const APP_TITLE = __APP_TITLE__

// Window titles by route name. Routes whose pages are not built yet keep their
// title here; until their page lands their path shows the not-found page.
export const routeTitles: Record<string, string> = {
  login: '登录',
  chat: '交流',
  image: '图片生成',
  video: '视频生成',
  oral: '口播',
  'short-drama': '短剧',
  materials: '素材',
  resources: '资源',
  operations: '运营',
  profile: '个人中心',
  settings: '设置',
  workbench: '口播工作室',
  'video-editor': '视频编辑',
  publish: '发布',
  'voice-manager': '音色',
  'avatar-manager': '数字人',
  history: '制作记录',
  'not-found': '页面不存在',
}

declare module 'vue-router' {
  interface RouteMeta {
    title?: string
    public?: boolean
  }
}

export function windowTitle(title: string | undefined): string {
  return title ? `${title} - ${APP_TITLE}` : APP_TITLE
}

export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/chat' },
  // The desktop window opens on the embedded file's own name.
  { path: '/index.html', redirect: '/' },
  {
    path: '/login',
    name: 'login',
    component: () => import('@/account/login/LoginPage.vue'),
    meta: { title: routeTitles.login, public: true },
  },
  {
    path: '/operations',
    name: 'operations',
    component: () => import('./shell/PlaceholderPage.vue'),
    meta: { title: routeTitles.operations },
  },
  { path: '/profile', name: 'profile', redirect: '/settings?panel=profile', meta: { title: routeTitles.profile } },
  {
    path: '/:pathMatch(.*)*',
    name: 'not-found',
    component: () => import('./shell/NotFoundPage.vue'),
    meta: { title: routeTitles['not-found'] },
  },
]
