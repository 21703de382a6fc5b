import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { deferred, fakePlatform } from '@/test_support/fakePlatform'
import HistoryPanel from './HistoryPanel.vue'
import { imageHistoryKind } from './kinds'
import type { ImageHistoryRecord } from './records'
import { useGenerationHistory } from './useGenerationHistory'

const record = (id: string, extra: Partial<ImageHistoryRecord>): ImageHistoryRecord =>
  imageHistoryKind.fromStored({ id, prompt: `提示 ${id}`, createdAt: new Date(2026, 2, 4, 5, 6).toISOString(), ...extra })!

function mountPanel() {
  const onSelect = vi.fn()
  let history!: ReturnType<typeof useGenerationHistory<ImageHistoryRecord>>
  const Host = defineComponent({
    setup() {
      history = useGenerationHistory(imageHistoryKind, { showResult: () => {}, clearResult: () => {} })
      return () =>
        h(
          HistoryPanel<ImageHistoryRecord>,
          { history, metaParts: (r: ImageHistoryRecord) => [r.mode === 'text2image' ? '文生图' : '图生图'], onSelect },
          { thumbs: ({ record: r }: { record: ImageHistoryRecord }) => h('img', { class: 'thumb', src: r.images[0].url }) },
        )
    },
  })
  const wrapper = mount(Host, { attachTo: document.body })
  return { wrapper, history: () => history, onSelect }
}

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
})
afterEach(() => vi.unstubAllGlobals())

describe('history panel', () => {
  it('shows thumbnails or the state of each record, its meta line, and selects by click and Enter', async () => {
    const { wrapper, history, onSelect } = mountPanel()
    for (const r of [
      record('t4', { taskId: 't4', status: 'success', images: [{ url: 'https://cdn.test/4.png' }] }),
      record('t3', { taskId: 't3', status: 'success' }),
      record('t2', { taskId: 't2', status: 'processing', progress: 35 }),
      record('t1', { taskId: 't1', status: 'failed' }),
    ].reverse())
      history().upsert(r)
    await wrapper.vm.$nextTick()
    const entries = wrapper.findAll('.history-entry')
    expect(entries.map((e) => e.find('.entry-visual').text())).toEqual(['', '等待结果', '生成中 35%', '生成失败'])
    expect(entries[0].find('img.thumb').exists()).toBe(true)
    expect(entries[2].find('.entry-meta').text()).toBe('生成中 35% · 文生图 · 03-04 05:06')
    expect(entries[3].find('.entry-meta').text()).toBe('失败 · 文生图 · 03-04 05:06')
    // refresh only where a query can help
    expect(entries.map((e) => e.text().includes('刷新'))).toEqual([false, true, true, true])

    await entries[1].trigger('click')
    await entries[2].find('.entry-open').trigger('keydown', { key: 'Enter' })
    expect(onSelect.mock.calls.map(([r]) => r.id)).toEqual(['t3', 't2'])
    wrapper.unmount()
  })

  it('reads "查询中" while its query runs and keeps other refreshes off; clear is off for an empty list', async () => {
    const answer = deferred<unknown>()
    fakePlatform({ 'GET /api/online-agent/tasks/t2': () => answer.promise })
    const { wrapper, history } = mountPanel()
    expect(wrapper.find('.history-head button').attributes('disabled')).toBeDefined()
    history().upsert(record('t1', { taskId: 't1', status: 'failed' }))
    history().upsert(record('t2', { taskId: 't2', status: 'processing' }))
    await wrapper.vm.$nextTick()
    const refresh = () => wrapper.findAll('.entry-actions button').filter((b) => /刷新|查询中/.test(b.text()))
    await refresh()[0].trigger('click')
    expect(refresh().map((b) => [b.text(), b.attributes('disabled') !== undefined])).toEqual([
      ['查询中', true],
      ['刷新', true],
    ])
    answer.resolve({ status: 'processing', progress: 50 })
    await vi.waitFor(() => expect(refresh()[0].text()).toBe('刷新'))
    expect(wrapper.find('.history-head button').attributes('disabled')).toBeUndefined()
    wrapper.unmount()
  })

  it("names each entry's buttons in the one shared tooltip", async () => {
    const { wrapper, history } = mountPanel()
    history().upsert(record('t1', { taskId: 't1', status: 'failed' }))
    history().upsert(record('t2', { taskId: 't2', status: 'failed' }))
    await wrapper.vm.$nextTick()
    const tip = () => [...document.querySelectorAll<HTMLElement>('.el-popper')].filter((p) => p.style.display !== 'none').map((p) => p.textContent)
    const buttons = wrapper.findAll('.entry-actions button')
    await buttons[2].trigger('mouseenter')
    await vi.waitFor(() => expect(tip()).toEqual(['按任务 t1 查询最新状态']))
    await buttons[2].trigger('mouseleave')
    await buttons[1].trigger('focus')
    await vi.waitFor(() => expect(tip()).toEqual(['删除记录']))
    expect(document.querySelectorAll('.el-popper')).toHaveLength(1)
    await buttons[1].trigger('blur')
    await vi.waitFor(() => expect(tip()).toEqual([]))
    wrapper.unmount()
  })

  it('gives only the entries near the view their pictures and buttons, the first ones from the start, and keeps them', async () => {
    const watched: { callback: IntersectionObserverCallback; targets: Element[] } = { callback: () => {}, targets: [] }
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: IntersectionObserverCallback) {
          watched.callback = callback
        }
        observe(target: Element) {
          watched.targets.push(target)
        }
        unobserve(target: Element) {
          watched.targets = watched.targets.filter((t) => t !== target)
        }
        disconnect() {
          watched.targets = []
        }
      },
    )
    const { wrapper, history } = mountPanel()
    for (let i = 0; i < 14; i++) history().upsert(record(`r${i}`, { taskId: `r${i}`, status: 'success', images: [{ url: `https://cdn.test/${i}.png` }] }))
    await wrapper.vm.$nextTick()
    await wrapper.vm.$nextTick()
    const full = () => wrapper.findAll('.history-entry').map((e) => e.find('img.thumb').exists() && e.find('.entry-actions button').exists())
    expect(full()).toEqual([...Array(12).fill(true), false, false])
    // the view shows the first ten; the one that comes near later gets its picture and buttons
    const ids = () => wrapper.findAll('.history-entry').map((e) => e.attributes('data-id')!)
    const seen = (id: string, isIntersecting: boolean) => {
      const target = watched.targets.find((t) => (t as HTMLElement).dataset.id === id)
      if (target) watched.callback([{ target, isIntersecting } as IntersectionObserverEntry], {} as IntersectionObserver)
    }
    ids().forEach((id, i) => seen(id, i < 10))
    seen(ids()[12], true)
    await wrapper.vm.$nextTick()
    expect(full()).toEqual([...Array(13).fill(true), false])
    // a new record at the top moves the others down: the first twelve places are full, and
    // further down those seen stay so
    history().upsert(record('r14', { taskId: 'r14', status: 'success', images: [{ url: 'https://cdn.test/14.png' }] }))
    await wrapper.vm.$nextTick()
    expect(full()).toEqual([...Array(12).fill(true), false, true, false])
    wrapper.unmount()
  })
})
