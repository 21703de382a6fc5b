// Where the QR code sits on the poster: a placement of three ratios turned into pixels, and back.

export interface Placement {
  // of the image width
  right: number
  // of the image height
  bottom: number
  // QR height of the image height
  qr: number
}

export interface PosterLayout {
  width: number
  height: number
  qrSize: number
  inset: number
  padSize: number
  radius: number
  font: number
  gap: number
  padLeft: number
  padTop: number
  qrLeft: number
  qrTop: number
  captionTop: number
  captionCentre: number
}

export const QR_MIN_PX = 48
export const QR_MIN_RATIO = 0.04
export const QR_MAX_RATIO = 0.12
export const MARGIN_MAX = 0.45
export const QR_RENDER_SCALE = 4
export const CAPTION = '立即扫码体验'
const RAW_DEFAULT: Placement = { right: 0.1, bottom: 0.025, qr: 0.09 }

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high)
// a bad number (NaN from a broken image) counts as the lower bound
const finite = (value: number, fallback: number) => (Number.isFinite(value) ? value : fallback)

export function layoutOf(placement: Placement, width: number, height: number): PosterLayout {
  const W = Math.max(1, finite(width, 1))
  const H = Math.max(1, finite(height, 1))
  const right = clamp(finite(placement.right, 0), 0, MARGIN_MAX)
  const bottom = clamp(finite(placement.bottom, 0), 0, MARGIN_MAX)
  // the 48-pixel floor can exceed the upper limit on a small picture: the upper limit wins
  const qrRatio = Math.min(Math.max(finite(placement.qr, 0), QR_MIN_RATIO, QR_MIN_PX / H), QR_MAX_RATIO)

  const qrSize = Math.max(Math.round(H * qrRatio), QR_MIN_PX)
  const inset = Math.max(Math.round(qrSize * 0.04), 4)
  const padSize = qrSize + 2 * inset
  const radius = Math.max(Math.round(padSize * 0.1), 6)
  const font = Math.max(Math.round(H * 0.022), 12)
  const gap = Math.max(Math.round(H * 0.008), 4)

  const padLeft = clamp(W - Math.round(W * right) - padSize, 0, Math.max(0, W - padSize))
  const padTop = clamp(H - Math.round(H * bottom) - font - gap - padSize, 0, Math.max(0, H - padSize - gap - font))
  return {
    width: W,
    height: H,
    qrSize,
    inset,
    padSize,
    radius,
    font,
    gap,
    padLeft,
    padTop,
    qrLeft: padLeft + inset,
    qrTop: padTop + inset,
    captionTop: padTop + padSize + gap,
    captionCentre: padLeft + padSize / 2,
  }
}

// The placement that describes what a layout draws.
export function placementOf(layout: PosterLayout): Placement {
  const { width: W, height: H } = layout
  return {
    right: (W - layout.padLeft - layout.padSize) / W,
    bottom: (H - layout.captionTop - layout.font) / H,
    qr: layout.qrSize / H,
  }
}

// Every change goes through here, so the stored placement never holds what cannot be drawn.
export function settle(placement: Placement, width: number, height: number): Placement {
  return placementOf(layoutOf(placement, width, height))
}

export function defaultPlacement(width: number, height: number): Placement {
  return settle(RAW_DEFAULT, width, height)
}

// A drag of the pad by (dx, dy) image pixels.
export function moveBy(p: Placement, dx: number, dy: number, width: number, height: number): Placement {
  return settle({ ...p, right: p.right - dx / width, bottom: p.bottom - dy / height }, width, height)
}

// A drag of the size handle by dy image pixels.
export function resizeBy(p: Placement, dy: number, width: number, height: number): Placement {
  return settle({ ...p, qr: p.qr + dy / height }, width, height)
}

export function withQrRatio(p: Placement, qr: number, width: number, height: number): Placement {
  return settle({ ...p, qr }, width, height)
}

// "二维码高度 " + the ratio in percent with one decimal.
export function qrHeightLabel(p: Placement): string {
  return `二维码高度 ${(p.qr * 100).toFixed(1)}%`
}
