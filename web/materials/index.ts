import type { RouteRecordRaw } from 'vue-router'
import { placeholderRoute } from '@/core/routes'

export const materialsRoutes: RouteRecordRaw[] = [placeholderRoute('/materials', 'materials')]
