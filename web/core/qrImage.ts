// The QR record's `qrUrl` is either a picture (a data address or an image file)
// or the address the code stands for, which is then drawn here.
import QRCode from 'qrcode'

const IMAGE_FILE = /\.(png|jpe?g|gif|webp|svg|bmp)$/i

export function isPictureAddress(qrUrl: string): boolean {
  const value = qrUrl.trim()
  if (/^data:image\//i.test(value)) return true
  try {
    const url = new URL(value)
    return IMAGE_FILE.test(url.pathname) || url.pathname.endsWith('/showqrcode')
  } catch {
    return false
  }
}

export async function qrImageSource(qrUrl: string): Promise<string> {
  const value = qrUrl.trim()
  if (!value) return ''
  if (isPictureAddress(value)) return value
  return QRCode.toDataURL(value, { width: 440, margin: 1, errorCorrectionLevel: 'M' })
}
