// Small rules of the publishing page.
import { isRecord } from '@/core/record'

export const PUBLISH_VIDEOS = 10

// Minutes unpadded, seconds two digits: "0:00", "12:05".
export function clockLabel(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`
}

// The cover upload names its picture `coverUrl`, older services `url`.
export function uploadedCoverUrl(result: unknown): string {
  if (!isRecord(result)) return ''
  for (const name of ['coverUrl', 'url']) {
    const value = result[name]
    if (typeof value === 'string' && value) return value
  }
  return ''
}
