// How long a generation is expected to take, from the form's choices.

const RESOLUTION_FACTOR: Record<string, number> = { '1k': 1, '2k': 1.65, '4k': 2.9 }
const QUALITY_FACTOR: Record<string, number> = { low: 0.9, medium: 1.2, high: 1.6 }
const EXTREME_RATIOS = ['21:9', '9:21', '2:1', '1:2']

export interface EstimateInput {
  mode: string
  size: string
  resolution?: string
  quality?: string
  count: unknown
}

export function estimateImageSeconds({ mode, size, resolution, quality, count }: EstimateInput): number {
  const res = (resolution || '1k').toLowerCase()
  let seconds = 14 * (RESOLUTION_FACTOR[res] ?? 1) * (QUALITY_FACTOR[quality || 'low'] ?? 1)
  const n = Number(count)
  if (Number.isFinite(n) && n > 1) seconds *= 1 + (n - 1) * 0.72
  if (mode === 'image2image') seconds *= 1.22
  if (res === '4k' && EXTREME_RATIOS.includes(size)) seconds *= 1.12
  return Math.min(360, Math.max(8, Math.round(seconds)))
}

export function durationText(seconds: number): string {
  if (seconds < 60) return `约 ${seconds} 秒`
  const minutes = Math.floor(seconds / 60)
  const rest = seconds % 60
  return rest === 0 ? `约 ${minutes} 分钟` : `约 ${minutes} 分 ${rest} 秒`
}

export function estimateText(input: EstimateInput): string {
  return '预计生成时间：' + durationText(estimateImageSeconds(input))
}
