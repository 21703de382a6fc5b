// What the hub and the records page make of the production history: labels,
// the hub's works, re-use into the workbench and deletion by listed position.
import { filteredHistory, productionHistory, saveHistory, type ProductionRecord } from '../production/history'
import { production, type ProductionState } from '../production/state'

const RECORD_KIND_LABELS: Record<string, string> = {
  step1_extract: '提取文案',
  step2_rewrite: '改写文案',
  step3_tts: '声音生成',
  step4_generate: '数字人生成',
  step5_edit: '视频剪辑',
}

const HUB_KIND_LABELS: Record<string, string> = {
  step4_generate: '数字人生成',
  step5_edit: '视频剪辑',
}

export const recordKindLabel = (kind: string) => RECORD_KIND_LABELS[kind] ?? kind
export const hubKindLabel = (kind: string) => HUB_KIND_LABELS[kind] ?? '口播作品'

export type TagType = 'info' | 'primary' | 'success' | 'danger'

const STATUSES: Record<string, { label: string; tag: TagType }> = {
  idle: { label: '空闲', tag: 'info' },
  submitting: { label: '提交中', tag: 'primary' },
  processing: { label: '处理中', tag: 'primary' },
  success: { label: '成功', tag: 'success' },
  failed: { label: '失败', tag: 'danger' },
}

export function statusView(status: string): { label: string; tag: TagType } {
  return STATUSES[status] ?? { label: status, tag: 'info' }
}

const blank = (text: string | undefined) => !text || !text.trim()

// Finished videos, newest first as the history keeps them.
export function finishedVideos(history: ProductionRecord[], cap: number): ProductionRecord[] {
  return history.filter((r) => r.status === 'success' && !blank(r.videoUrl)).slice(0, cap)
}

export const HUB_WORKS = 6
const TITLE_LENGTH = 32

export function workTitle(record: ProductionRecord): string {
  const title = [record.prompt, record.rewrittenText, record.extractedText, record.script].find((t) => !!t) ?? '口播作品'
  const chars = Array.from(title)
  return chars.length > TITLE_LENGTH ? chars.slice(0, TITLE_LENGTH).join('') + '...' : title
}

export const SCRIPT_PREVIEW = 80

export function scriptPreview(script: string): string {
  const chars = Array.from(script)
  return chars.length > SCRIPT_PREVIEW ? chars.slice(0, SCRIPT_PREVIEW).join('') + '...' : script
}

// Record field → production state value it restores.
const REUSED: [keyof ProductionRecord, keyof ProductionState][] = [
  ['script', 'scriptInput'],
  ['extractedText', 'extractedText'],
  ['rewrittenText', 'rewrittenText'],
  ['prompt', 'prompt'],
  ['speakerId', 'speakerId'],
  ['audioUrl', 'audioUrl'],
  ['videoUrl', 'videoUrl'],
]

// A blank field keeps what the workbench already holds.
export function reuseRecord(record: ProductionRecord): void {
  const target = production as unknown as Record<string, string>
  for (const [field, value] of REUSED) if (!blank(record[field])) target[value] = record[field]
}

// Deletes the record at a position of the filtered list; false when there is none.
export function deleteListed(position: number): boolean {
  const record = filteredHistory.value[position]
  if (!record) return false
  productionHistory.value = productionHistory.value.filter((r) => r !== record)
  saveHistory()
  return true
}
