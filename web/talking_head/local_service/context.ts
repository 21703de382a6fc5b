// The page-wide local service state, kept out of the start-up bundle: the page
// provides an empty holder at once and the state (with the client and the
// preview mock) arrives with its own chunk.
import { inject, onBeforeUnmount, provide, shallowRef, type InjectionKey, type ShallowRef } from 'vue'
import type { LocalService } from './useLocalService'

export type LocalServiceHolder = ShallowRef<LocalService | null>

export const LOCAL_SERVICE: InjectionKey<LocalServiceHolder> = Symbol('localService')

// For the page that hosts the panel: one state for the page's life, whose
// status is read once on opening.
export function provideLocalService(): void {
  const holder: LocalServiceHolder = shallowRef(null)
  provide(LOCAL_SERVICE, holder)
  let left = false
  onBeforeUnmount(() => {
    left = true
    holder.value?.dispose()
  })
  void import('./useLocalService').then(({ createLocalService }) => {
    if (left) return
    holder.value ??= createLocalService()
    void holder.value.readStatus(false)
  })
}

export function injectLocalService(): LocalServiceHolder | null {
  return inject(LOCAL_SERVICE, null)
}
