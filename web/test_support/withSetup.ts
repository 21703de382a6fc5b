// Runs a composable inside a mounted component, so its lifecycle hooks (timers,
// listeners) behave as in a page. `unmountAll` in afterEach ends every owner.
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent } from 'vue'

const mounted: VueWrapper[] = []

export function withSetup<T>(setup: () => T): { result: T; wrapper: VueWrapper } {
  let result!: T
  const wrapper = mount(
    defineComponent({
      setup() {
        result = setup()
        return () => null
      },
    }),
  )
  mounted.push(wrapper)
  return { result, wrapper }
}

export function unmountAll(): void {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
}
