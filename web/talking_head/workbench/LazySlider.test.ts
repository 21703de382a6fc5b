import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { ElSlider } from 'element-plus'
import LazySlider from './LazySlider.vue'

function mountSlider(disabled = false) {
  const value = ref(30)
  const wrapper = mount(
    defineComponent(() => () =>
      h(LazySlider, { modelValue: value.value, 'onUpdate:modelValue': (v: number) => (value.value = v), min: 10, max: 50, disabled, class: 'volume' }),
    ),
    { attachTo: document.body, global: { components: { ElSlider } } },
  )
  return { wrapper, value }
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('lazy slider', () => {
  it('rests as the picture of the real slider, then becomes it under the pointer and moves its value', async () => {
    const { wrapper, value } = mountSlider()
    const picture = () => {
      const knob = wrapper.get('[role="slider"]')
      return {
        classes: wrapper.classes().filter((c) => !c.startsWith('el-slider--')),
        bar: wrapper.get('.el-slider__bar').attributes('style'),
        knob: ['aria-label', 'aria-valuemin', 'aria-valuemax', 'aria-valuenow', 'aria-valuetext', 'aria-disabled', 'tabindex', 'style'].map((a) => knob.attributes(a)),
      }
    }
    expect(wrapper.findComponent(ElSlider).exists()).toBe(false)
    const resting = picture()
    expect(resting.bar).toContain('width: 50%')
    await wrapper.trigger('pointerenter')
    expect(wrapper.findComponent(ElSlider).exists()).toBe(true)
    expect(picture()).toEqual(resting)
    await wrapper.get('[role="slider"]').trigger('keydown', { key: 'ArrowRight', code: 'ArrowRight' })
    expect(value.value).toBe(31)
    wrapper.unmount()
  })

  it('hands the focus that reaches it to the real slider', async () => {
    const { wrapper } = mountSlider()
    ;(wrapper.get('[role="slider"]').element as HTMLElement).focus()
    await nextTick()
    await nextTick()
    expect(wrapper.findComponent(ElSlider).exists()).toBe(true)
    expect(document.activeElement).toBe(wrapper.get('[role="slider"]').element)
    wrapper.unmount()
  })

  it('rests out of the tab order when disabled', () => {
    const { wrapper } = mountSlider(true)
    expect(wrapper.get('[role="slider"]').attributes('tabindex')).toBeUndefined()
    expect(wrapper.get('.el-slider__runway').classes()).toContain('is-disabled')
    wrapper.unmount()
  })
})
