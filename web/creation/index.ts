import type { RouteRecordRaw } from 'vue-router'
import { placeholderRoute } from '@/core/routes'

export const creationRoutes: RouteRecordRaw[] = [
  placeholderRoute('/chat', 'chat'),
  placeholderRoute('/image', 'image'),
  placeholderRoute('/video', 'video'),
  placeholderRoute('/short-drama', 'short-drama'),
]
