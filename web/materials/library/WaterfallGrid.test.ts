import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { h, nextTick } from 'vue'
import { mediaAspects } from '../waterfall'
import WaterfallGrid from './WaterfallGrid.vue'

interface Item {
  id: string
  src: string
}

let resize: ((width: number) => void) | null = null

class FakeResizeObserver {
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(): void {
    resize = (width) => this.callback([{ contentRect: { width } } as ResizeObserverEntry], this as unknown as ResizeObserver)
  }
  disconnect(): void {}
  unobserve(): void {}
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
const items = (from: number, to: number): Item[] => Array.from({ length: to - from }, (_, i) => ({ id: `i${from + i}`, src: `https://cdn/${from + i}.png` }))

function grid(list: Item[]) {
  let reportSize: ((w: number, h: number) => void) | null = null
  const wrapper = mount(WaterfallGrid<Item>, {
    props: { items: list, itemKey: (i: Item) => i.id, mediaOf: (i: Item) => i.src, footer: 100 },
    slots: {
      default: (p: { item: Item; mediaHeight: number; onMediaSize: (w: number, h: number) => void }) => {
        if (p.item.id === 'i0') reportSize = p.onMediaSize
        return h('div', { class: 'card', 'data-id': p.item.id, 'data-media': p.mediaHeight })
      },
    },
    attachTo: document.body,
  })
  const cells = () =>
    new Map(wrapper.findAll('.waterfall-cell').map((c) => [c.find('.card').attributes('data-id'), c.attributes('style')]))
  return { wrapper, cells, reportSize: (w: number, hgt: number) => reportSize!(w, hgt) }
}

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', FakeResizeObserver)
  Object.defineProperty(window, 'innerHeight', { value: 900, configurable: true })
  mediaAspects.clear()
})
afterEach(() => {
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
})

describe('WaterfallGrid', () => {
  // 4 columns of 288 px: cards 388 px tall, rows every 404 px; the band runs from one viewport
  // above the visible part to two below it
  it.each([
    ['at the top', 0, 0, 4],
    // band 1412..4112: row 3 (1212..1600) starts above it and reaches in; row 2 ends at 1196
    ['scrolled down, with the row that reaches into the band from above', 2312, 3, 10],
  ])('renders only the cards near the viewport, out of a thousand: %s', async (_name, scrolled, firstRow, lastRow) => {
    const { wrapper, cells } = grid(items(0, 1000))
    const box = wrapper.find('.waterfall').element as HTMLElement
    box.getBoundingClientRect = () => ({ top: -scrolled }) as DOMRect
    resize!(1200)
    await frame()
    await nextTick()
    const rows = Array.from({ length: lastRow - firstRow + 1 }, (_, r) => firstRow + r)
    expect([...cells().keys()].sort()).toEqual(rows.flatMap((r) => [0, 1, 2, 3].map((c) => `i${4 * r + c}`)).sort())
    expect(wrapper.find('.waterfall').attributes('style')).toContain(`height: ${250 * 404 - 16}px`)
  })

  it('a new page places only its own cards; a card whose media has another shape moves those after it', async () => {
    const first = items(0, 8)
    const { wrapper, cells, reportSize } = grid(first)
    resize!(1200)
    await frame()
    await nextTick()
    const before = cells()
    await wrapper.setProps({ items: [...first, ...items(8, 12)] })
    await frame()
    await nextTick()
    const after = cells()
    for (const [id, style] of before) expect(after.get(id)).toBe(style)
    expect(after.size).toBe(12)

    // the first picture is twice as tall as wide: its column's later cards move down
    reportSize(100, 200)
    await frame()
    await nextTick()
    const moved = cells()
    expect(wrapper.find('[data-id="i0"]').attributes('data-media')).toBe(String(Math.round(288 * 1.8)))
    expect(moved.get('i1')).toBe(after.get('i1'))
    expect(moved.get('i4')).not.toBe(after.get('i4'))
  })

  it('a hidden grid (width 0) is not laid out', async () => {
    const { wrapper } = grid(items(0, 5))
    resize!(0)
    await frame()
    expect(wrapper.find('.waterfall').classes()).not.toContain('ready')
    expect(wrapper.findAll('.waterfall-cell')).toHaveLength(0)
  })
})
