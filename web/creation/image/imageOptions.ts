// The image form's choices: what a model declares, how the form fits it, and the labels.
import { isRecord } from '@/core/record'

export type ImageMode = 'text2image' | 'image2image'
export type Orientation = 'landscape' | 'portrait'

export interface ImageForm {
  mode: ImageMode
  prompt: string
  size: string
  resolution: string
  quality: string
  outputFormat: string
  outputCompression: number
  count: number
  orientation: Orientation | ''
  googleSearch: boolean
  googleImageSearch: boolean
}

export function initialImageForm(): ImageForm {
  return {
    mode: 'text2image',
    prompt: '',
    size: '9:16',
    resolution: '1k',
    quality: 'low',
    outputFormat: 'png',
    outputCompression: 100,
    count: 1,
    orientation: 'portrait',
    googleSearch: false,
    googleImageSearch: false,
  }
}

export interface ImageCapabilities {
  sizes: string[]
  resolutions: string[]
  counts: number[]
  // what fitting keeps to: only the declared lists, else any ratio, 1K and one image
  fitSizes: string[]
  fitResolutions: string[]
  fitCounts: number[]
  qualities: string[]
  outputFormats: string[]
  orientations: Orientation[]
  resolution4kSizes: string[]
  supportsImage2Image: boolean
  maxReferenceImages: number
  googleSearch: boolean
  googleImageSearch: boolean
}

const DEFAULT_SIZES = ['auto', '1:1', '16:9', '9:16']
const DEFAULT_RESOLUTIONS = ['1k', '2k', '4k']
const DEFAULT_COUNTS = [1, 2, 4]
export const DEFAULT_REFERENCE_LIMIT = 10

function textList(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined
  return value.filter((v) => typeof v === 'string' || typeof v === 'number').map((v) => String(v).trim()).filter((v) => v !== '')
}

export function imageCapabilities(raw: unknown): ImageCapabilities {
  const caps = isRecord(raw) ? raw : {}
  const sizes = textList(caps.sizes)
  const resolutions = textList(caps.resolutions)
  const counts = Array.isArray(caps.counts) ? caps.counts.map(Number).filter((n) => Number.isFinite(n) && n > 0) : []
  const limit = Number(caps.maxReferenceImages)
  return {
    sizes: sizes?.length ? sizes : DEFAULT_SIZES,
    // an explicit empty list hides the field
    resolutions: (resolutions ?? DEFAULT_RESOLUTIONS).map((r) => r.toLowerCase()),
    counts: counts.length ? counts : DEFAULT_COUNTS,
    fitSizes: sizes ?? [],
    fitResolutions: resolutions?.length ? resolutions.map((r) => r.toLowerCase()) : ['1k'],
    fitCounts: counts.length ? counts : [1],
    qualities: textList(caps.qualities) ?? [],
    outputFormats: textList(caps.outputFormats) ?? [],
    orientations: (textList(caps.orientations) ?? []).filter((o): o is Orientation => o === 'landscape' || o === 'portrait'),
    resolution4kSizes: textList(caps.resolution4kSizes) ?? [],
    supportsImage2Image: caps.supportsImage2Image !== false,
    maxReferenceImages: Number.isFinite(limit) && limit > 0 ? Math.floor(limit) : DEFAULT_REFERENCE_LIMIT,
    googleSearch: caps.googleSearch === true,
    googleImageSearch: caps.googleImageSearch === true,
  }
}

export function orientationOfSize(size: string): Orientation | undefined {
  const text = size.trim().toLowerCase()
  if (!text || text === 'auto') return undefined
  const parts = text.split(':')
  if (parts.length !== 2 || parts.some((p) => p.trim() === '')) return undefined
  const [w, h] = parts.map(Number)
  if (!Number.isFinite(w) || !Number.isFinite(h) || w <= 0 || h <= 0 || w === h) return undefined
  return w > h ? 'landscape' : 'portrait'
}

function keepOr<T>(current: T, list: T[], preferred?: T): T {
  if (list.includes(current)) return current
  if (preferred !== undefined && list.includes(preferred)) return preferred
  return list[0]
}

// The form after a change of model; references are dropped by the caller when
// image-to-image is not offered.
export function fitImageForm(form: ImageForm, caps: ImageCapabilities): ImageForm {
  const next = { ...form }
  if (caps.fitSizes.length) next.size = keepOr(form.size, caps.fitSizes, '9:16')
  next.resolution = keepOr(form.resolution.toLowerCase(), caps.fitResolutions, '1k')
  next.count = keepOr(form.count, caps.fitCounts)
  next.quality = caps.qualities.length ? keepOr(form.quality, caps.qualities) : 'low'
  next.outputFormat = caps.outputFormats.length ? keepOr(form.outputFormat, caps.outputFormats) : 'png'
  if (caps.orientations.length) {
    next.orientation = keepOr(form.orientation as Orientation, caps.orientations)
    next.orientation = impliedListedOrientation(next.size, caps) ?? next.orientation
  }
  if (!caps.supportsImage2Image) next.mode = 'text2image'
  if (!caps.googleSearch) next.googleSearch = false
  if (!caps.googleImageSearch) next.googleImageSearch = false
  return next
}

function impliedListedOrientation(size: string, caps: ImageCapabilities): Orientation | undefined {
  const implied = orientationOfSize(size)
  return implied && caps.orientations.includes(implied) ? implied : undefined
}

// The orientation field is asked only when the ratio says nothing.
export function showOrientationField(size: string, caps: ImageCapabilities): boolean {
  return caps.orientations.length > 0 && orientationOfSize(size) === undefined
}

export function orientationToSend(form: ImageForm, caps: ImageCapabilities): Orientation | undefined {
  if (!caps.orientations.length) return undefined
  const chosen = form.orientation as Orientation
  return impliedListedOrientation(form.size, caps) ?? (caps.orientations.includes(chosen) ? chosen : caps.orientations[0])
}

// The warning that stops a 4K run with a ratio the model cannot do at 4K.
export function check4k(form: ImageForm, caps: ImageCapabilities): string {
  if (form.resolution.toLowerCase() !== '4k' || !caps.resolution4kSizes.length) return ''
  if (caps.resolution4kSizes.includes(form.size)) return ''
  return `4K 仅支持 ${caps.resolution4kSizes.join('、')}，请更换比例或降级分辨率`
}

// Labels

const SIZE_LABELS: Record<string, string> = {
  auto: '自动',
  '1:1': '方图 1:1',
  '3:2': '横图 3:2',
  '2:3': '竖图 2:3',
  '4:3': '横图 4:3',
  '3:4': '竖版 3:4',
  '5:4': '横图 5:4',
  '4:5': '海报 4:5',
  '16:9': '横版 16:9',
  '9:16': '竖版 9:16',
  '2:1': '超宽 2:1',
  '1:2': '超高 1:2',
  '21:9': '超宽 21:9',
  '9:21': '超高 9:21',
  '1:4': '长条 1:4',
  '4:1': '横幅 4:1',
  '1:8': '长条 1:8',
  '8:1': '横幅 8:1',
}
const RESOLUTION_LABELS: Record<string, string> = { '0.5k': '0.5K 预览', '1k': '普通 1K', '2k': '2K', '4k': '4K' }
const QUALITY_LABELS: Record<string, string> = { low: '快速', medium: '均衡', high: '高质量', standard: '标准', hd: '高清' }
const ORIENTATION_LABELS: Record<string, string> = { landscape: '横向', portrait: '竖向' }
const MODE_LABELS: Record<string, string> = { text2image: '文生图', image2image: '图生图' }

export const imageSizeLabel = (size: string) => SIZE_LABELS[size] ?? size
export const imageResolutionLabel = (r: string) => RESOLUTION_LABELS[r.toLowerCase()] ?? r
export const imageQualityLabel = (q: string) => QUALITY_LABELS[q] ?? q
export const imageFormatLabel = (f: string) => f.toUpperCase()
export const orientationLabel = (o: string) => ORIENTATION_LABELS[o] ?? o
export const imageCountLabel = (n: number) => `${n} 张`
export const imageModeLabel = (m: string) => MODE_LABELS[m] ?? m

export const IMAGE_MODES: { value: ImageMode; label: string }[] = [
  { value: 'text2image', label: '文生图' },
  { value: 'image2image', label: '图生图' },
]

// "W:H" in whole numbers; anything else is drawn as 9:16.
export function frameRatio(size: string): [number, number] {
  const match = /^\s*(\d+)\s*:\s*(\d+)\s*$/.exec(size)
  if (match && Number(match[1]) > 0 && Number(match[2]) > 0) return [Number(match[1]), Number(match[2])]
  return [9, 16]
}
