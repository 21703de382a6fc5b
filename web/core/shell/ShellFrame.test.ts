import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { createRouter, createWebHistory, RouterView } from 'vue-router'
import { sideNavigation } from './navigation'
import ShellFrame from './ShellFrame.vue'

class FakeObserver {
  observe(): void {}
  disconnect(): void {}
}

const page = () => defineComponent({ render: () => h(ShellFrame, () => h('div', { style: 'height: 5000px' }, 'long page')) })

async function shell(path: string) {
  window.history.replaceState(null, '', '/')
  const router = createRouter({
    history: createWebHistory(),
    routes: ['/a', '/b'].map((p) => ({ path: p, component: page() })),
  })
  await router.push(path)
  const wrapper = mount(defineComponent({ render: () => h(RouterView) }), {
    global: { plugins: [router, sideNavigation([])] },
    attachTo: document.body,
  })
  await flushPromises()
  return { router, wrapper, box: () => document.querySelector('.shell-content') as HTMLElement }
}

beforeEach(() => vi.stubGlobal('ResizeObserver', FakeObserver))
afterEach(() => {
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('shell frame', () => {
  it('its scroll box takes the focus when a page opens, but not from a field', async () => {
    let s = await shell('/a')
    expect(document.activeElement).toBe(s.box())
    s.wrapper.unmount()
    const field = document.body.appendChild(document.createElement('input'))
    field.focus()
    s = await shell('/a')
    expect(document.activeElement).toBe(field)
    s.wrapper.unmount()
  })

  it('back and forward find a page where it was left; a page opened anew starts at the top', async () => {
    const { router, wrapper, box } = await shell('/a')
    const scrollTo = (top: number) => {
      box().scrollTop = top
      box().dispatchEvent(new Event('scroll'))
    }
    scrollTo(1200)
    await router.push('/b')
    await flushPromises()
    expect(box().scrollTop).toBe(0)
    scrollTo(300)
    let current = '/b'
    const back = async (delta: number) => {
      router.go(delta)
      await vi.waitFor(() => expect(router.currentRoute.value.path).not.toBe(current))
      await flushPromises()
    }
    await back(-1)
    expect(router.currentRoute.value.path).toBe('/a')
    expect(box().scrollTop).toBe(1200)
    current = '/a'
    await back(1)
    expect(box().scrollTop).toBe(300)
    // back to /a, and /b opened anew where it was: a new entry, which back and forward
    // bring back at the top, not where the earlier /b was left
    current = '/b'
    await back(-1)
    await router.push('/b')
    await flushPromises()
    expect(box().scrollTop).toBe(0)
    await router.push('/a')
    current = '/a'
    await back(-1)
    expect(router.currentRoute.value.path).toBe('/b')
    expect(box().scrollTop).toBe(0)
    wrapper.unmount()
  })
})
