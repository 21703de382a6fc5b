import type { RouteRecordRaw } from 'vue-router'
import { Setting } from '@element-plus/icons-vue'
import type { NavItem } from '@/core/shell/navigation'

export const accountTitles = { login: '登录', settings: '设置', profile: '个人中心' }

export const accountRoutes: RouteRecordRaw[] = [
  {
    path: '/login',
    name: 'login',
    component: () => import('./login/LoginPage.vue'),
    meta: { title: accountTitles.login, public: true },
  },
  {
    path: '/settings',
    name: 'settings',
    component: () => import('./settings/SettingsPage.vue'),
    meta: { title: accountTitles.settings },
  },
  // the avatar link's target: the account centre's profile panel
  { path: '/profile', name: 'profile', redirect: '/settings?panel=profile', meta: { title: accountTitles.profile } },
]

export const accountNav = {
  settings: { label: '设置', icon: Setting, to: '/settings?panel=profile', activeOn: ['settings'] },
} satisfies Record<string, NavItem>
