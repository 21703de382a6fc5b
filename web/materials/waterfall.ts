// Masonry maths for the works and square grids. Placement is incremental: a
// page appended to the list places only its own cards, at the bottom of the
// shortest columns, and leaves the cards already placed where they are.

export const GAP = 16

export function columnsForWidth(width: number): number {
  if (width <= 640) return 1
  if (width <= 960) return 2
  if (width <= 1100) return 3
  return 4
}

export function columnWidth(width: number, columns: number): number {
  return (width - GAP * (columns - 1)) / columns
}

export interface Placement {
  x: number
  y: number
}

export class MasonryLayout {
  readonly columns: number
  readonly width: number
  readonly itemWidth: number
  readonly positions: Placement[] = []
  private readonly heights: number[]

  constructor(width: number) {
    this.width = width
    this.columns = columnsForWidth(width)
    this.itemWidth = columnWidth(width, this.columns)
    this.heights = new Array(this.columns).fill(0)
  }

  // Heights of the next items in order; returns their positions.
  append(itemHeights: readonly number[]): Placement[] {
    const placed: Placement[] = []
    for (const height of itemHeights) {
      const index = this.positions.length
      // the first row fills left to right, later items go to the shortest column
      const column = index < this.columns ? index : this.shortestColumn()
      const position = { x: column * (this.itemWidth + GAP), y: this.heights[column] }
      this.heights[column] += Math.max(0, height) + GAP
      this.positions.push(position)
      placed.push(position)
    }
    return placed
  }

  get height(): number {
    return Math.max(0, Math.max(...this.heights) - GAP)
  }

  private shortestColumn(): number {
    let best = 0
    for (let i = 1; i < this.heights.length; i++) if (this.heights[i] < this.heights[best]) best = i
    return best
  }
}

export function layoutMasonry(itemHeights: readonly number[], width: number): { positions: Placement[]; height: number } {
  const layout = new MasonryLayout(width)
  layout.append(itemHeights)
  return { positions: layout.positions, height: layout.height }
}

// Card media aspects (height / width) by address, learnt as media load and kept
// for the run, so a card shown again is placed at its size at once.
export const mediaAspects = new Map<string, number>()
export const DEFAULT_ASPECT = 1
// very tall or very wide media are cropped to these bounds
export const MIN_ASPECT = 0.5
export const MAX_ASPECT = 1.8

export function cardAspect(width: number, height: number): number | null {
  if (!(width > 0 && height > 0)) return null
  return Math.min(MAX_ASPECT, Math.max(MIN_ASPECT, height / width))
}

// Indices of the items that overlap the band [top, bottom).
export function itemsInBand(positions: readonly Placement[], heights: readonly number[], top: number, bottom: number): number[] {
  const shown: number[] = []
  for (let i = 0; i < positions.length; i++) {
    const y = positions[i].y
    if (y < bottom && y + heights[i] > top) shown.push(i)
  }
  return shown
}
