// The video options a model declares, their labels and fitting a form to them,
// for the video and the short-drama page.
import { watch, type ComputedRef } from 'vue'
import type { VideoHistoryMode } from '../history'
import type { ModelSelector } from '../tasks'
import { choices } from './choices'

export type VideoMode = VideoHistoryMode

export interface VideoCapabilities {
  modes: VideoMode[]
  durations: string[]
  aspectRatios: string[]
  resolutions: string[]
  supportsVideo2Video: boolean
  supportsImage2Video: boolean
  supportsNegativePrompt: boolean
  supportsSeed: boolean
  supportsCharacterCreate: boolean
}

// The fields applyVideoCapabilities fits.
export interface VideoOptionForm {
  mode: VideoMode
  resolution: string
  aspectRatio: string
  duration: string
}

export const MAX_VIDEO_PROMPT = 3000

const MODE_LABELS: Record<string, string> = { text2video: '文生视频', image2video: '图生视频', video2video: '视频生视频' }
const RATIO_LABELS: Record<string, string> = { '16:9': '16:9 横屏', '9:16': '9:16 竖屏', '1:1': '1:1 方形' }

export const videoModeLabel = (mode: string): string => MODE_LABELS[mode] ?? mode
export const videoRatioLabel = (ratio: string): string => RATIO_LABELS[ratio] ?? ratio
export const videoDurationLabel = (duration: string): string => `${duration} 秒`

// The options of the form's choice fields.
export function videoChoices(caps: VideoCapabilities) {
  return {
    modes: choices(caps.modes, videoModeLabel),
    resolutions: choices(caps.resolutions),
    aspectRatios: choices(caps.aspectRatios, videoRatioLabel),
    durations: choices(caps.durations, videoDurationLabel),
  }
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value.filter((v) => v !== null && v !== undefined && String(v).trim() !== '') : []
}

function texts(value: unknown, fallback: string[]): string[] {
  const values = list(value).map((v) => String(v).trim())
  return values.length ? values : fallback
}

export function videoCapabilities(raw: Record<string, unknown> | undefined): VideoCapabilities {
  const c = raw ?? {}
  return {
    modes: texts(c.modes, ['text2video', 'image2video']) as VideoMode[],
    durations: texts(c.durations, ['4', '8', '12']),
    aspectRatios: texts(c.aspectRatios, ['16:9', '9:16', '1:1']),
    resolutions: texts(c.resolutions, ['720p', '1080p']),
    supportsVideo2Video: c.supportsVideo2Video === true,
    supportsImage2Video: c.supportsImage2Video !== false,
    supportsNegativePrompt: c.supportsNegativePrompt !== false,
    supportsSeed: c.supportsSeed !== false,
    supportsCharacterCreate: c.supportsCharacterCreate === true,
  }
}

export function modeAllowed(mode: string, caps: VideoCapabilities): boolean {
  if (mode === 'video2video') return caps.supportsVideo2Video
  if (mode === 'image2video') return caps.supportsImage2Video
  return true
}

// Fits the form's options into what the model offers; changes the form in place.
export function applyVideoCapabilities(caps: VideoCapabilities, form: VideoOptionForm): void {
  if (!caps.modes.includes(form.mode)) form.mode = caps.modes[0] ?? 'text2video'
  if (!modeAllowed(form.mode, caps)) form.mode = caps.modes.find((m) => modeAllowed(m, caps)) ?? 'text2video'
  if (!caps.resolutions.includes(form.resolution)) form.resolution = caps.resolutions[0]
  if (!caps.aspectRatios.includes(form.aspectRatio)) form.aspectRatio = caps.aspectRatios[0]
  if (!caps.durations.includes(form.duration)) form.duration = caps.durations.includes('8') ? '8' : caps.durations[0]
}

// Keeps the form fitted to the chosen model, stores a non-empty choice, and
// tells when the mode is left (its reference goes with it). Returns the fitting.
export function followVideoModel(
  selector: ModelSelector,
  caps: ComputedRef<VideoCapabilities>,
  form: VideoOptionForm,
  onModeLeft: (mode: VideoMode) => void,
): () => void {
  const fit = () => applyVideoCapabilities(caps.value, form)
  watch([() => selector.selectedModelId.value, caps], fit)
  watch(
    () => selector.selectedModelId.value,
    (id) => {
      if (id) selector.setModelId(id)
    },
  )
  watch(
    () => form.mode,
    (_, left) => onModeLeft(left),
  )
  return fit
}
