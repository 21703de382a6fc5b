// A background the canvas can draw and still export: a picture from another origin would taint it,
// so remote addresses are brought in as data addresses, by the host first, then directly (when the
// server allows it), then through the platform server.
import { apiRequest } from '@/core/platform'
import { invoke, isDesktopShell } from '@/core/desktop'
import { readAsDataUrl } from '@/core/dataUrl'
import { isRecord } from '@/core/record'

export const BACKGROUND_FAILED = '海报背景加载失败'

// Loads and decodes a picture address; rejects when it is not a picture.
export type Decode = (address: string) => Promise<unknown>

function decodeImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => reject(new Error(BACKGROUND_FAILED))
    image.src = address
  })
}

// data: and blob: addresses, and files served beside the page, are drawn as they are.
export function isLocalAddress(address: string): boolean {
  if (/^(?:data|blob):/i.test(address)) return true
  if (address.startsWith('/') && !address.startsWith('//')) return true
  try {
    return new URL(address).origin === window.location.origin
  } catch {
    return false
  }
}

async function viaHost(address: string): Promise<string> {
  const dataUrl = await invoke<string>('fetch_image_as_data_url', { url: address })
  if (typeof dataUrl !== 'string' || !/^data:image\//i.test(dataUrl)) throw new Error(BACKGROUND_FAILED)
  return dataUrl
}

async function direct(address: string): Promise<string> {
  const response = await fetch(address, { mode: 'cors', credentials: 'omit' })
  if (!response.ok) throw new Error(BACKGROUND_FAILED)
  const blob = await response.blob()
  if (!blob.type.startsWith('image/')) throw new Error(BACKGROUND_FAILED)
  return readAsDataUrl(blob)
}

async function viaPlatform(address: string): Promise<string> {
  const answer = await apiRequest('/api/client/media/poster-image', 'GET', { url: address })
  const dataUrl = isRecord(answer) && typeof answer.dataUrl === 'string' ? answer.dataUrl : ''
  if (!/^data:image\//i.test(dataUrl)) throw new Error(BACKGROUND_FAILED)
  return dataUrl
}

// The address to hand to the composer; rejects with "海报背景加载失败" when no way gives a picture.
export async function loadBackground(address: string, decode: Decode = decodeImage): Promise<string> {
  const value = address.trim()
  if (!value) throw new Error(BACKGROUND_FAILED)
  if (isLocalAddress(value)) {
    try {
      await decode(value)
      return value
    } catch {
      throw new Error(BACKGROUND_FAILED)
    }
  }
  const ways = isDesktopShell() ? [viaHost, direct, viaPlatform] : [direct, viaPlatform]
  for (const way of ways) {
    try {
      const picture = await way(value)
      await decode(picture)
      return picture
    } catch {
      // the next way may still get it
    }
  }
  throw new Error(BACKGROUND_FAILED)
}
