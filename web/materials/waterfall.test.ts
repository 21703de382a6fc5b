import { describe, expect, it } from 'vitest'
import { MasonryLayout, columnWidth, columnsForWidth, layoutMasonry } from './waterfall'

describe('masonry', () => {
  it.each([
    [320, 1],
    [640, 1],
    [641, 2],
    [960, 2],
    [1100, 3],
    [1101, 4],
  ])('width %i gives %i columns', (width, columns) => {
    expect(columnsForWidth(width)).toBe(columns)
  })

  it('column width leaves the gaps out', () => {
    expect(columnWidth(1200, 4)).toBe(288)
  })

  it('fills the first row left to right, then the shortest column (leftmost on ties)', () => {
    // 3 columns of 320 at width 992
    const { positions, height } = layoutMasonry([100, 50, 100, 30, 30, 200], 992)
    expect(positions).toEqual([
      { x: 0, y: 0 },
      { x: 336, y: 0 },
      { x: 672, y: 0 },
      { x: 336, y: 66 }, // column 1 is the shortest
      { x: 336, y: 112 }, // still column 1 (112 against 116)
      { x: 0, y: 116 }, // columns 0 and 2 tie at 116: the leftmost
    ])
    expect(height).toBe(116 + 200)
  })

  it('appending a page keeps the cards already placed and matches a full layout', () => {
    const heights = Array.from({ length: 60 }, (_, i) => 80 + ((i * 37) % 120))
    const layout = new MasonryLayout(1280)
    layout.append(heights.slice(0, 40))
    const before = layout.positions.map((p) => ({ ...p }))
    layout.append(heights.slice(40))
    expect(layout.positions.slice(0, 40)).toEqual(before)
    expect(layout).toMatchObject(layoutMasonry(heights, 1280))
  })

  it('an empty grid has height 0', () => {
    expect(layoutMasonry([], 800).height).toBe(0)
  })
})
