// The production history: one record per finished workbench step, newest
// first, kept in storage for the member; with the counts and the filtered list
// the records page shows.
import { computed, ref, watch } from 'vue'
import { dateTimeStamp } from '@/core/dateTime'
import { isRecord } from '@/core/record'
import { memberKey, readStored, storageMember, writeStoredJson } from '@/core/storage'
import { production, type OverallStatus } from './state'

export const HISTORY_KEY = 'qel.desktop.live.agent.history.v1'
export const HISTORY_CAP = 50

export type RecordKind = 'step1_extract' | 'step2_rewrite' | 'step3_tts' | 'step4_generate' | 'step5_edit'

export interface ProductionRecord {
  id: string
  time: string
  kind: RecordKind
  status: OverallStatus
  script: string
  prompt: string
  speakerId: string
  audioUrl: string
  videoUrl: string
  extractedText: string
  rewrittenText: string
}

const RECORD_FIELDS = [
  'id',
  'time',
  'kind',
  'status',
  'script',
  'prompt',
  'speakerId',
  'audioUrl',
  'videoUrl',
  'extractedText',
  'rewrittenText',
] as const

function asText(value: unknown): string {
  if (typeof value === 'string') return value
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : ''
}

// Other versions of the client may have written the list: keep objects, every field as text.
function asRecord(value: unknown): ProductionRecord | null {
  if (!isRecord(value)) return null
  const record = {} as Record<string, string>
  for (const field of RECORD_FIELDS) record[field] = asText(value[field])
  return record as unknown as ProductionRecord
}

export const productionHistory = ref<ProductionRecord[]>([])

export function loadHistory(): void {
  const text = readStored(memberKey(HISTORY_KEY))
  if (!text) return
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    parsed = null
  }
  productionHistory.value = Array.isArray(parsed)
    ? parsed.map(asRecord).filter((r): r is ProductionRecord => r !== null).slice(0, HISTORY_CAP)
    : []
}

export function saveHistory(): void {
  writeStoredJson(memberKey(HISTORY_KEY), productionHistory.value)
}

// Another member (or none) starts from an empty history.
watch(
  storageMember,
  () => {
    productionHistory.value = []
  },
  { flush: 'sync' },
)

export function makeRecord(kind: RecordKind, now = new Date()): ProductionRecord {
  return {
    id: String(now.getTime()),
    time: dateTimeStamp(now),
    kind,
    status: production.overallStatus,
    script: production.scriptInput,
    prompt: production.prompt,
    speakerId: production.speakerId,
    audioUrl: production.audioUrl,
    videoUrl: production.videoUrl,
    extractedText: production.extractedText,
    rewrittenText: production.rewrittenText,
  }
}

export function addRecord(record: ProductionRecord): void {
  productionHistory.value = [record, ...productionHistory.value].slice(0, HISTORY_CAP)
  saveHistory()
}

export const filteredHistory = computed(() =>
  production.historyFilter === 'all'
    ? productionHistory.value
    : productionHistory.value.filter((r) => r.status === production.historyFilter),
)

export const historyCounts = computed(() => {
  const list = productionHistory.value
  const count = (...statuses: string[]) => list.filter((r) => statuses.includes(r.status)).length
  return {
    total: list.length,
    processing: count('submitting', 'processing'),
    success: count('success'),
    failed: count('failed'),
  }
})
