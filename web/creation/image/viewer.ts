// Layout maths of the carousel magnifier, the preview zoom and swipes.

export const LENS = 220
export const LENS_ZOOM = 3
export const SWIPE_MIN = 40

export interface Lens {
  left: number
  top: number
  backgroundSize: string
  backgroundPosition: string
}

// (x, y): the pointer inside an image shown at w × h
export function lensAt(x: number, y: number, w: number, h: number): Lens {
  const px = Math.min(Math.max(x, 0), w)
  const py = Math.min(Math.max(y, 0), h)
  const half = LENS / 2
  const clamp = (v: number, max: number) => Math.min(Math.max(v, 0), Math.max(0, max))
  return {
    left: clamp(px - half, w - LENS),
    top: clamp(py - half, h - LENS),
    backgroundSize: `${w * LENS_ZOOM}px ${h * LENS_ZOOM}px`,
    backgroundPosition: `${-(px * LENS_ZOOM - half)}px ${-(py * LENS_ZOOM - half)}px`,
  }
}

export function wheelZoom(zoom: number, deltaY: number): number {
  const next = zoom + (deltaY > 0 ? -0.12 : 0.12)
  return Math.round(Math.min(4, Math.max(0.4, next)) * 100) / 100
}

// -1, 0 or 1: the step a horizontal swipe asks for
export function swipeStep(startX: number, endX: number): number {
  const dx = endX - startX
  if (Math.abs(dx) < SWIPE_MIN) return 0
  return dx < 0 ? 1 : -1
}

// The preview gallery: the shown results, then every history image, each address once.
export function galleryOf(results: { url: string }[], historyImages: { url: string }[][]): string[] {
  const seen = new Set<string>()
  for (const image of [...results, ...historyImages.flat()]) seen.add(image.url)
  return [...seen]
}
