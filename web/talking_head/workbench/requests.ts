// The request bodies of the workbench steps, built from the production state
// and the page values; each returns a warning instead when an input is missing.
import type { ProductionState } from '../production/state'

export type Body = Record<string, unknown>
export type Checked = { body: Body } | { warning: string; error?: boolean }

const TRAILING_PUNCTUATION = /[,，。！？!?]+$/

// The first http(s) link of a shared text, without the punctuation that ends its sentence.
export function firstLink(text: string): string {
  const match = /https?:\/\/\S+/i.exec(text ?? '')
  return match ? match[0].replace(TRAILING_PUNCTUATION, '') : ''
}

export const REWRITE_STYLES = ['口语化', '情绪带动', '强开场', '短句快节奏', '转化导向']

export function extractRequest(input: string): Checked {
  const trimmed = input.trim()
  if (!trimmed) return { warning: '请先输入视频链接或文案' }
  const link = firstLink(trimmed)
  return { body: link ? { videoUrl: link, shareText: trimmed } : { text: trimmed } }
}

export interface RewriteOptions {
  modelId: string
  styles: string[]
  customPrompt: string
  temperature: number
}

export function rewriteRequest(text: string, options: RewriteOptions): Checked {
  if (!text.trim()) return { warning: '请先提取文案' }
  if (!options.modelId) return { warning: '请先选择在线推理模型' }
  const body: Body = { text, modelId: options.modelId }
  if (options.styles.length) body.styleTemplate = options.styles.join('、')
  if (options.customPrompt.trim()) body.customPrompt = options.customPrompt
  body.temperature = options.temperature
  return { body }
}

export function speechText(p: ProductionState): string {
  return p.rewrittenText.trim() || p.extractedText.trim()
}

export function synthesizeRequest(p: ProductionState): Checked {
  const text = speechText(p)
  if (!text) return { warning: '请先准备文案' }
  const body: Body = { text }
  if (p.selectedVoice) body.voiceName = p.selectedVoice
  if (p.speedText !== '1') {
    const speed = Number(p.speedText)
    body.speed = Number.isFinite(speed) && p.speedText.trim() !== '' ? speed : 1
  }
  if (p.emotionKey) body.emotion = p.emotionKey
  if (p.styleKey) body.style = p.styleKey
  if (p.dialectKey) body.dialect = p.dialectKey
  if (p.instruction.trim()) body.instruct = p.instruction.trim()
  return { body }
}

// Slider 25..100 → 0.5..2.0, one decimal.
export function speedTextOf(slider: number): string {
  return String(Math.round((slider / 50) * 10) / 10)
}

export type FaceMode = 'image' | 'video'

export function generateRequest(p: ProductionState, mode: FaceMode, faceVideoUrl: string): Checked {
  if (!p.audioUrl.trim()) return { warning: '请先生成音频' }
  const face = (mode === 'video' ? faceVideoUrl : p.faceUrl).trim()
  if (!face) return { warning: '请先上传数字人素材（图片或视频）' }
  // An object address of this page: the service cannot read it.
  if (face.startsWith('blob:')) return { warning: '素材未上传到后端，请重新上传', error: true }
  const body: Body = {
    audioUrl: p.audioUrl,
    faceUrl: face,
    engine: p.engineOptions[p.engineIndex] ?? p.engineOptions[0],
    quality: p.qualityOptions[p.qualityIndex] ?? p.qualityOptions[0],
    sharpen: p.sharpen,
  }
  if (hasEngineExtras(p.engineIndex)) {
    body.resolution = Number(p.resolutionOptions[p.resolutionIndex] ?? p.resolutionOptions[0])
    body.fps = Number(p.fpsOptions[p.fpsIndex] ?? p.fpsOptions[0])
    body.enhance = p.enhance
  }
  return { body }
}

// Only the second and third engines take resolution, frame rate and enhancement.
export const hasEngineExtras = (engineIndex: number) => engineIndex === 1 || engineIndex === 2

// Editor

export interface EditorValues {
  trimStart: number
  trimDuration: number
  speedSlider: number
  fadeIn: number
  fadeOut: number
  watermark: boolean
  compliance: boolean
}

export const initialEditor = (): EditorValues => ({
  trimStart: 0,
  trimDuration: 10,
  speedSlider: 20,
  fadeIn: 0,
  fadeOut: 0,
  watermark: true,
  compliance: false,
})

// Slider 10..40 → 0.5..2.0, one decimal.
export const speedFactor = (slider: number) => Math.round((slider / 20) * 10) / 10

export const COMPLIANCE_WARNING = '请先确认素材权利与合规使用承诺'

export function editRequest(p: ProductionState, e: EditorValues): Checked {
  if (!e.compliance) return { warning: COMPLIANCE_WARNING }
  return {
    body: {
      videoUrl: p.videoUrl,
      captionMode: p.captionMode,
      captionSwitch: p.captionSwitch,
      bgmName: p.bgmName,
      voiceVolume: p.voiceVolume / 100,
      bgmVolume: p.bgmVolume / 100,
      removeSilence: p.removeSilence,
      normalizeAudio: p.normalizeAudio,
      speed: speedFactor(e.speedSlider),
      fadeIn: e.fadeIn,
      fadeOut: e.fadeOut,
      videoTitle: p.videoTitle,
      format: p.formatOptions[p.formatIndex] ?? p.formatOptions[0],
    },
  }
}

export function videoInfoNotice(info: unknown): { notice: string; duration: number } | null {
  const record = info as { video?: { width?: unknown; height?: unknown; fps?: unknown }; duration?: unknown } | null
  if (!record || typeof record !== 'object' || !record.video || record.video.width === undefined) return null
  const seconds = Number(record.duration)
  return {
    notice: `${record.video.width}x${record.video.height}, ${record.video.fps}fps, ${record.duration ?? 0}s`,
    duration: Number.isFinite(seconds) ? Math.round(seconds) : 0,
  }
}
