// Draws the poster: the background, a white rounded pad, the invite QR code and its caption.
import QRCode from 'qrcode'
import { CAPTION, QR_RENDER_SCALE, type PosterLayout } from './posterLayout'

export const JPEG_QUALITY = 0.92
const CAPTION_FONT = '"PingFang SC", "Microsoft YaHei", sans-serif'

export function qrCanvas(link: string, size: number): Promise<HTMLCanvasElement> {
  const canvas = document.createElement('canvas')
  return QRCode.toCanvas(canvas, link, {
    width: size,
    margin: 1,
    errorCorrectionLevel: 'M',
    color: { dark: '#111827', light: '#ffffff' },
  }).then(() => canvas)
}

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, size: number, r: number): void {
  ctx.beginPath()
  ctx.moveTo(x + r, y)
  ctx.arcTo(x + size, y, x + size, y + size, r)
  ctx.arcTo(x + size, y + size, x, y + size, r)
  ctx.arcTo(x, y + size, x, y, r)
  ctx.arcTo(x, y, x + size, y, r)
  ctx.closePath()
}

// The finished poster as a JPEG; rejects on any failure.
export async function renderPoster(background: CanvasImageSource, link: string, layout: PosterLayout): Promise<Blob> {
  const canvas = document.createElement('canvas')
  canvas.width = layout.width
  canvas.height = layout.height
  const ctx = canvas.getContext('2d')
  if (!ctx) throw new Error('canvas unavailable')
  ctx.drawImage(background, 0, 0, layout.width, layout.height)

  const code = await qrCanvas(link, layout.qrSize * QR_RENDER_SCALE)
  ctx.fillStyle = '#ffffff'
  roundedRect(ctx, layout.padLeft, layout.padTop, layout.padSize, layout.radius)
  ctx.fill()
  ctx.imageSmoothingEnabled = true
  ctx.drawImage(code, layout.qrLeft, layout.qrTop, layout.qrSize, layout.qrSize)

  const font = layout.font
  ctx.font = `600 ${font}px ${CAPTION_FONT}`
  ctx.textAlign = 'center'
  ctx.textBaseline = 'top'
  ctx.shadowColor = 'rgba(15, 23, 42, 0.55)'
  ctx.shadowBlur = Math.max(2, font * 0.18)
  ctx.shadowOffsetX = 0
  ctx.shadowOffsetY = Math.max(1, font * 0.06)
  ctx.lineJoin = 'round'
  ctx.lineWidth = Math.max(2, font * 0.12)
  ctx.strokeStyle = 'rgba(15, 23, 42, 0.72)'
  ctx.strokeText(CAPTION, layout.captionCentre, layout.captionTop)
  ctx.fillStyle = '#ffffff'
  ctx.fillText(CAPTION, layout.captionCentre, layout.captionTop)

  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('export failed'))), 'image/jpeg', JPEG_QUALITY),
  )
}
