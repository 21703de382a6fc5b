// Start-up assembles the route table and the side navigation from the features' own.
import { accountNav, accountRoutes } from './account'
import type { NavItem } from './core/shell/navigation'
import { assembleRoutes } from './core/shell/routes'
import { creationNav, creationRoutes } from './creation'
import { materialsNav, materialsRoutes } from './materials'
import { talkingHeadNav, talkingHeadRoutes } from './talking_head'

export const appRoutes = assembleRoutes([...accountRoutes, ...creationRoutes, ...talkingHeadRoutes, ...materialsRoutes])

// top to bottom
export const appNavItems: NavItem[] = [
  creationNav.chat,
  creationNav.image,
  creationNav.video,
  talkingHeadNav.oral,
  creationNav.shortDrama,
  materialsNav.materials,
  talkingHeadNav.operations,
  accountNav.settings,
]
