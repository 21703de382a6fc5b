import type { RouteRecordRaw } from 'vue-router'

export const APP_TITLE = __APP_TITLE__

// Window titles by route name; feature routes take theirs from here.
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
    // the placeholder page's text for a page that is not built yet
    placeholderText?: string
  }
}

export function windowTitle(title: string | undefined): string {
  return title ? `${title} - ${APP_TITLE}` : APP_TITLE
}

const PlaceholderPage = () => import('./PlaceholderPage.vue')

// A page that is not built yet: its route, title and navigation item exist,
// and it shows the placeholder card.
export function placeholderRoute(path: string, name: string, placeholderText?: string): RouteRecordRaw {
  return { path, name, component: PlaceholderPage, meta: { title: routeTitles[name], placeholderText } }
}

// The whole table: the core's own routes around the features' routes, the
// catch-all last so that every feature path wins over it.
export function assembleRoutes(featureRoutes: RouteRecordRaw[]): RouteRecordRaw[] {
  return [
    { path: '/', redirect: '/chat' },
    // The desktop window opens on the embedded file's own name.
    { path: '/index.html', redirect: '/' },
    ...featureRoutes,
    placeholderRoute('/operations', 'operations', '用于账号运营、发布策略和数据看板。'),
    { path: '/profile', name: 'profile', redirect: '/settings?panel=profile', meta: { title: routeTitles.profile } },
    {
      path: '/:pathMatch(.*)*',
      name: 'not-found',
      component: () => import('./NotFoundPage.vue'),
      meta: { title: routeTitles['not-found'] },
    },
  ]
}
