// The name a saved image gets: the prompt made safe for every file system,
// the carousel position when several images are shown, and a time stamp.

// eslint-disable-next-line no-control-regex
const UNSAFE = /[\\/:*?"<>|\u0000-\u001f]/g
const BASE_LIMIT = 72

export function imageBaseName(prompt: string): string {
  const cleaned = prompt.replace(UNSAFE, '_').replace(/\s+/g, ' ').trim().replace(/^\.+|\.+$/g, '')
  return Array.from(cleaned).slice(0, BASE_LIMIT).join('') || 'qel-image'
}

export function imageExtension(mimeType: string, url: string, outputFormat: string): string {
  const mime = mimeType.toLowerCase()
  if (mime.includes('jpeg') || mime.includes('jpg')) return 'jpg'
  if (mime.includes('webp')) return 'webp'
  if (mime.includes('png')) return 'png'
  let path = url
  try {
    path = new URL(url).pathname
  } catch {
    path = url.split(/[?#]/)[0]
  }
  const fromPath = /\.([a-z0-9]+)$/i.exec(path)?.[1]
  if (fromPath) return fromPath.toLowerCase()
  return outputFormat === 'jpeg' ? 'jpg' : outputFormat || 'png'
}

export interface ImageFileNameInput {
  prompt: string
  // 1-based carousel position and the number of images shown
  position: number
  shown: number
  url: string
  outputFormat: string
  mimeType?: string
  now?: number
}

export function imageFileName(input: ImageFileNameInput): string {
  const suffix = input.shown > 1 ? `-${input.position}` : ''
  const ext = imageExtension(input.mimeType ?? '', input.url, input.outputFormat)
  return `${imageBaseName(input.prompt)}${suffix}-${input.now ?? Date.now()}.${ext}`
}
