// The production state shared by the talking-head pages, the production
// history, and the task wait that follows live-agent and online tasks.
import { computed, reactive, ref, watch } from 'vue'
import { isRecord } from '@/core/record'
import { memberKey, readStored, storageMember, writeStoredJson } from '@/core/storage'
import { getOnlineTask } from '@/creation'
import { getTask } from './localAgent'

export type OverallStatus = 'idle' | 'submitting' | 'processing' | 'success' | 'failed'

export interface PresetOption {
  key: string
  label: string
}

export const ENGINE_OPTIONS = ['wav2lip (快速)', 'musetalk (高清·推荐)', 'auto (自动)']
export const QUALITY_OPTIONS = ['sd (标清)', 'hd (高清)', 'uhd (超高清)']
export const RESOLUTION_OPTIONS = ['256', '512']
export const FPS_OPTIONS = ['25', '30']
export const FORMAT_OPTIONS = ['mp4', 'webm', 'mov', 'gif']

function initialProduction() {
  return {
    scriptInput: '',
    extractedText: '',
    extractedTitle: '',
    extractedKeywords: [] as string[],
    rewrittenText: '',
    rewrittenTitle: '',
    rewrittenKeywords: [] as string[],
    prompt: '',
    speakerId: '',
    voiceNames: [] as string[],
    selectedVoice: '',
    voicePreviewBusy: false,
    speedText: '1',
    speedSlider: 50,
    emotionKey: '',
    styleKey: '',
    dialectIndex: 0,
    dialectKey: '',
    instruction: '',
    emotionOptions: [] as PresetOption[],
    styleOptions: [] as PresetOption[],
    dialectOptions: [] as PresetOption[],
    audioUrl: '',
    faceUrl: '',
    engineIndex: 0,
    engineOptions: [...ENGINE_OPTIONS],
    qualityIndex: 1,
    qualityOptions: [...QUALITY_OPTIONS],
    sharpen: 5,
    resolutionIndex: 1,
    resolutionOptions: [...RESOLUTION_OPTIONS],
    fpsIndex: 0,
    fpsOptions: [...FPS_OPTIONS],
    enhance: true,
    videoUrl: '',
    formatIndex: 0,
    formatOptions: [...FORMAT_OPTIONS],
    captionSwitch: true,
    captionMode: 'all',
    removeSilence: false,
    normalizeAudio: false,
    voiceVolume: 100,
    bgmName: '',
    bgmVolume: 30,
    videoTitle: '',
    playerStatus: '',
    muted: false,
    duration: 0,
    currentTime: 0,
    playerVolume: 100,
    publishTarget: '',
    publishMode: '直接发布',
    coverUrl: '',
    description: '',
    overallStatus: 'idle' as OverallStatus,
    historyFilter: 'all' as 'all' | OverallStatus,
  }
}

export type ProductionState = ReturnType<typeof initialProduction>

// Lives as long as the page: navigation keeps it, a reload or a change of member starts afresh.
export const production: ProductionState = reactive(initialProduction())

export function resetProduction(): void {
  Object.assign(production, initialProduction())
}

// Production history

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

// Another member (or none) starts from an empty workbench and an empty history.
watch(
  storageMember,
  () => {
    productionHistory.value = []
    resetProduction()
  },
  { flush: 'sync' },
)

export function makeRecord(kind: RecordKind, now = new Date()): ProductionRecord {
  return {
    id: String(now.getTime()),
    time: now.toLocaleString(),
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

// Small helpers

const TRAILING_PUNCTUATION = /[,，。！？!?]+$/

// The first http(s) link of a shared text, without the punctuation that ends its sentence.
export function firstLink(text: string): string {
  const match = /https?:\/\/\S+/i.exec(text ?? '')
  return match ? match[0].replace(TRAILING_PUNCTUATION, '') : ''
}

export function timeLabel(seconds: number): string {
  if (!(seconds > 0) || !Number.isFinite(seconds)) return '00:00'
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(Math.floor(seconds / 60))}:${two(Math.floor(seconds % 60))}`
}

// Tasks

export interface AgentTask {
  status?: string
  progress?: number
  progressMessage?: string
  queueStatus?: string
  queuePosition?: number
  queueWaitingCount?: number
  queueMessage?: string
  error?: string
  result?: unknown
  [field: string]: unknown
}

export type TaskListener = (progress: number, message: string, task: AgentTask) => void
export type TaskMode = 'local' | 'online'

export const TASK_POLL_MS = 2000
export const TASK_MAX_POLLS = 60
// Early reads may meet a task the service has not settled yet; only from this
// read on does an error end the wait.
const FIRST_FATAL_POLL = 4

function nonEmptyText(...values: unknown[]): string {
  for (const value of values) if (typeof value === 'string' && value !== '') return value
  return ''
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export async function waitForTask(taskId: string, onProgress?: TaskListener, mode: TaskMode = 'local'): Promise<AgentTask> {
  for (let poll = 1; poll <= TASK_MAX_POLLS; poll++) {
    await sleep(TASK_POLL_MS)
    try {
      const answer = mode === 'online' ? await getOnlineTask(taskId) : await getTask(taskId)
      const task: AgentTask = isRecord(answer) ? answer : {}
      const progress = typeof task.progress === 'number' && Number.isFinite(task.progress) ? task.progress : 0
      onProgress?.(progress, nonEmptyText(task.progressMessage, task.queueMessage), task)
      if (task.status === 'success') return task
      if (task.status === 'failed') throw new Error(nonEmptyText(task.error) || 'Task failed')
    } catch (error) {
      if (poll >= FIRST_FATAL_POLL) throw error
    }
  }
  throw new Error('Task timeout')
}

function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0)
}

// A named output of a finished task or a direct answer: top level first, then `result`.
export function resultField(answer: unknown, name: string): unknown {
  if (!isRecord(answer)) return ''
  if (!isEmpty(answer[name])) return answer[name]
  const inner = isRecord(answer.result) ? answer.result[name] : undefined
  return isEmpty(inner) ? '' : inner
}

export function taskIdOf(answer: unknown): string {
  if (!isRecord(answer)) return ''
  return asText(answer.taskId) || asText(answer.id)
}

// A submission answer names its task, or is itself the result.
export async function followSubmission(answer: unknown, onProgress?: TaskListener, mode: TaskMode = 'local'): Promise<unknown> {
  const taskId = taskIdOf(answer)
  return taskId ? waitForTask(taskId, onProgress, mode) : answer
}

function positiveNumber(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0
}

export function queueNotice(task: AgentTask | null | undefined): string {
  if (!task) return ''
  if (task.queueStatus === 'queued') {
    if (nonEmptyText(task.queueMessage)) return task.queueMessage as string
    const position = positiveNumber(task.queuePosition) || 1
    const waiting = positiveNumber(task.queueWaitingCount) || Math.max(0, position - 1)
    return `本机算力任务按顺序执行，当前排队第 ${position} 位，前方等待 ${waiting} 个任务`
  }
  if (task.queueStatus === 'running') return nonEmptyText(task.queueMessage) || '本机算力任务处理中'
  return ''
}
