// The side navigation's items come from the features; start-up hands the
// assembled list to the app.
import { inject, type Component, type InjectionKey, type Plugin } from 'vue'

export interface NavItem {
  label: string
  icon: Component
  to: string
  // the route names on which the item shows as active
  activeOn: string[]
  badge?: string
}

const navItemsKey: InjectionKey<readonly NavItem[]> = Symbol('navItems')

export function sideNavigation(items: readonly NavItem[]): Plugin {
  return { install: (app) => void app.provide(navItemsKey, items) }
}

export function useNavItems(): readonly NavItem[] {
  return inject(navItemsKey, [])
}
