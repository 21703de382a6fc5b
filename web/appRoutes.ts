// Start-up assembles the route table from the features' own routes.
import { accountRoutes } from './account'
import { assembleRoutes } from '@/core/shell/routes'
import { creationRoutes } from './creation'
import { materialsRoutes } from './materials'
import { talkingHeadRoutes } from './talking_head'

export const appRoutes = assembleRoutes([...accountRoutes, ...creationRoutes, ...talkingHeadRoutes, ...materialsRoutes])
