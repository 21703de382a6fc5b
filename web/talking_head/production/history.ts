// The production history: one record per finished workbench step, newest
// first, kept in storage for the member; with the counts and the filtered list
// the records page shows.
import { computed, ref, watch } from 'vue'
import { dateTimeStamp } from '@/core/dateTime'
import { isRecord } from '@/core/record'
import { memberKey, readStored, storageMember, writeStoredJson } from '@/core/storage'
import { production, type OverallStatus, type ProductionState } from './state'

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

function readRecords(key: string): ProductionRecord[] | null {
  const text = key ? readStored(key) : ''
  if (!text) return null
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    parsed = null
  }
  return Array.isArray(parsed)
    ? parsed.map(asRecord).filter((r): r is ProductionRecord => r !== null).slice(0, HISTORY_CAP)
    : []
}

export function loadHistory(): void {
  const records = readRecords(memberKey(HISTORY_KEY))
  if (records) productionHistory.value = records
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

export function makeRecord(kind: RecordKind, now = new Date(), state: ProductionState = production): ProductionRecord {
  return {
    id: String(now.getTime()),
    time: dateTimeStamp(now),
    kind,
    status: state.overallStatus,
    script: state.scriptInput,
    prompt: state.prompt,
    speakerId: state.speakerId,
    audioUrl: state.audioUrl,
    videoUrl: state.videoUrl,
    extractedText: state.extractedText,
    rewrittenText: state.rewrittenText,
  }
}

// A step that ends after its member left records into that member's stored list.
export function addRecord(record: ProductionRecord, owner = storageMember.value): void {
  if (owner !== storageMember.value) {
    const key = memberKey(HISTORY_KEY, owner)
    if (key) writeStoredJson(key, [record, ...(readRecords(key) ?? [])].slice(0, HISTORY_CAP))
    return
  }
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
