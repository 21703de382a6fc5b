// The production state shared by the talking-head pages: every value of the
// workbench that another page also shows or fills.
import { reactive, watch } from 'vue'
import { storageMember } from '@/core/storage'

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

// Lives as long as the page: navigation keeps it, a change of member starts afresh, and after a
// reload the draft (draft.ts) puts the member's work back.
export const production: ProductionState = reactive(initialProduction())

export function resetProduction(): void {
  Object.assign(production, initialProduction())
}

// Another member (or none) starts from an empty workbench.
watch(storageMember, resetProduction, { flush: 'sync' })

export interface HeldProduction {
  owner: string
  own: () => boolean
  state: () => ProductionState
}

// A wait outlives its page and may outlive its member too: what it brings back after another
// member signed in goes into a copy of the state it started from, never into theirs.
export function holdProduction(): HeldProduction {
  const owner = storageMember.value
  const copy: ProductionState = { ...production }
  const own = () => storageMember.value === owner
  return { owner, own, state: () => (own() ? production : copy) }
}
