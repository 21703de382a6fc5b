import { describe, expect, it } from 'vitest'
import { defaultPlacement, layoutOf, moveBy, qrHeightLabel, resizeBy, settle, withQrRatio } from './posterLayout'

describe('poster layout', () => {
  it('lays out the default placement on a 750 × 1334 background', () => {
    const p = defaultPlacement(750, 1334)
    const l = layoutOf(p, 750, 1334)
    // QR 120, inset 5, pad 130, radius 13, caption 29 px with a gap of 11
    expect([l.qrSize, l.inset, l.padSize, l.radius, l.font, l.gap]).toEqual([120, 5, 130, 13, 29, 11])
    expect([l.padLeft, l.padTop, l.qrLeft, l.qrTop, l.captionTop, l.captionCentre]).toEqual([545, 1131, 550, 1136, 1272, 610])
    expect(p.right).toBeCloseTo(0.1)
    expect(p.qr).toBeCloseTo(120 / 1334)
  })

  it.each([
    // height, asked ratio → QR pixels, ratio after recomputation
    ['300 px: 48 px floor beats the upper limit', 300, 0.09, 48, 0.16],
    ['1000 px: the upper limit', 1000, 0.5, 120, 0.12],
    ['1000 px: the lower limit', 1000, 0.01, 48, 0.048],
    ['2000 px: 4% floor', 2000, 0.01, 80, 0.04],
    ['a bad ratio counts as the lower limit', 2000, Number.NaN, 80, 0.04],
  ])('%s', (_name, height, qr, size, ratio) => {
    const p = settle({ right: 0.1, bottom: 0.025, qr }, 600, height)
    expect(layoutOf(p, 600, height).qrSize).toBe(size)
    expect(p.qr).toBeCloseTo(ratio, 10)
  })

  it('keeps the pad on the picture when dragged past an edge', () => {
    const start = defaultPlacement(750, 1334)
    const right = moveBy(start, 5000, 0, 750, 1334)
    expect(right.right).toBe(0)
    expect(layoutOf(right, 750, 1334).padLeft).toBe(750 - 130)
    const up = moveBy(start, -5000, -5000, 750, 1334)
    expect(layoutOf(up, 750, 1334)).toMatchObject({ padLeft: 750 - Math.round(750 * 0.45) - 130, padTop: 1334 - 130 - 11 - 29 - Math.round(1334 * 0.45) })
    // the margins stop at 45 %
    expect(up.right).toBeCloseTo(0.45, 2)
    const down = moveBy(start, 0, 5000, 750, 1334)
    expect(down.bottom).toBe(0)
    expect(layoutOf(down, 750, 1334).captionTop + 29).toBe(1334)
  })

  it('places the pad at the corner of a picture smaller than the pad', () => {
    const l = layoutOf({ right: 0.1, bottom: 0.1, qr: 0.09 }, 40, 30)
    expect([l.padLeft, l.padTop]).toEqual([0, 0])
  })

  it('resizes by the handle and the slider, within the limits', () => {
    const start = defaultPlacement(750, 1334)
    expect(resizeBy(start, 1334 * 0.02, 750, 1334).qr).toBeCloseTo(Math.round(1334 * (120 / 1334 + 0.02)) / 1334)
    expect(resizeBy(start, 5000, 750, 1334).qr).toBeCloseTo(Math.round(1334 * 0.12) / 1334)
    expect(qrHeightLabel(withQrRatio(start, 0.05, 750, 1334))).toBe('二维码高度 5.0%')
  })
})
