import type { Component } from 'vue'
import { ChatDotRound, DataAnalysis, Film, FolderOpened, Microphone, Picture, Setting, VideoCamera } from '@element-plus/icons-vue'

export interface NavItem {
  label: string
  icon: Component
  to: string
  activeOn: string[]
  badge?: string
}

export const navItems: NavItem[] = [
  { label: '交流', icon: ChatDotRound, to: '/chat', activeOn: ['chat'] },
  { label: '图片', icon: Picture, to: '/image', activeOn: ['image'] },
  { label: '视频', icon: VideoCamera, to: '/video', activeOn: ['video'] },
  {
    label: '口播',
    icon: Microphone,
    to: '/oral',
    badge: '免费',
    activeOn: ['oral', 'workbench', 'publish', 'history', 'resources', 'voice-manager', 'avatar-manager'],
  },
  { label: '短剧', icon: Film, to: '/short-drama', activeOn: ['short-drama'] },
  { label: '素材', icon: FolderOpened, to: '/materials', activeOn: ['materials'] },
  { label: '运营', icon: DataAnalysis, to: '/operations', activeOn: ['operations'] },
  { label: '设置', icon: Setting, to: '/settings?panel=profile', activeOn: ['settings'] },
]
