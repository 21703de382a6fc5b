// The member's work on the workbench, kept in storage as it changes so that a
// restart (or a crash of the window) does not lose it. The production state
// stays the one source: the draft is a copy of its editable values, read back
// once per page load before anything else touches them.
import { watch, type WatchStopHandle } from 'vue'
import { isRecord } from '@/core/record'
import { memberKey, readStoredJson, storageMember, writeStoredJson } from '@/core/storage'
import { production, type ProductionState } from './state'

export const DRAFT_KEY = 'qel.desktop.studio.draft.v1'
// Far beyond what the cards take (their text areas stop at 2000 characters) but a bound on
// what a stored value can put back.
export const DRAFT_TEXT_MAX = 20_000
export const DRAFT_LIST_MAX = 50

type Kind =
  | { type: 'text' }
  | { type: 'list' }
  | { type: 'flag' }
  | { type: 'number'; min: number; max: number; whole?: boolean }
  | { type: 'choice'; of: readonly string[] }

const text = { type: 'text' } as const
const list = { type: 'list' } as const
const flag = { type: 'flag' } as const
const range = (min: number, max: number, whole = true) => ({ type: 'number', min, max, whole }) as const
// An index into a fixed option list of the production state.
const indexOf = (options: readonly unknown[]) => range(0, options.length - 1)

// Step statuses, the player's position and the loaded option lists are not work: they start afresh.
const FIELDS: { [K in keyof ProductionState]?: Kind } = {
  scriptInput: text,
  extractedText: text,
  extractedTitle: text,
  extractedKeywords: list,
  rewrittenText: text,
  rewrittenTitle: text,
  rewrittenKeywords: list,
  prompt: text,
  speakerId: text,
  selectedVoice: text,
  speedText: text,
  speedSlider: range(25, 100),
  emotionKey: text,
  styleKey: text,
  // the dialect options arrive with the speech presets; the key is what is sent
  dialectIndex: range(0, DRAFT_LIST_MAX),
  dialectKey: text,
  instruction: text,
  audioUrl: text,
  faceUrl: text,
  engineIndex: indexOf(production.engineOptions),
  qualityIndex: indexOf(production.qualityOptions),
  sharpen: range(0, 10),
  resolutionIndex: indexOf(production.resolutionOptions),
  fpsIndex: indexOf(production.fpsOptions),
  enhance: flag,
  videoUrl: text,
  formatIndex: indexOf(production.formatOptions),
  captionSwitch: flag,
  captionMode: { type: 'choice', of: ['all', 'word', 'pair'] },
  removeSilence: flag,
  normalizeAudio: flag,
  voiceVolume: range(0, 200),
  bgmName: text,
  bgmVolume: range(0, 100),
  videoTitle: text,
  publishTarget: text,
  publishMode: text,
  coverUrl: text,
  description: text,
}

function valid(kind: Kind, value: unknown): unknown {
  switch (kind.type) {
    case 'text':
      return typeof value === 'string' && value.length <= DRAFT_TEXT_MAX ? value : undefined
    case 'list':
      return Array.isArray(value) && value.length <= DRAFT_LIST_MAX && value.every((v) => typeof v === 'string' && v.length <= DRAFT_TEXT_MAX)
        ? [...value]
        : undefined
    case 'flag':
      return typeof value === 'boolean' ? value : undefined
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) && value >= kind.min && value <= kind.max && (!kind.whole || Number.isInteger(value))
        ? value
        : undefined
    case 'choice':
      return typeof value === 'string' && kind.of.includes(value) ? value : undefined
  }
}

function draftOf(state: ProductionState): Record<string, unknown> {
  const draft: Record<string, unknown> = {}
  for (const [name, kind] of Object.entries(FIELDS)) {
    const value = valid(kind, state[name as keyof ProductionState])
    if (value !== undefined) draft[name] = value
  }
  return draft
}

// Puts back every stored value that is still a valid one; anything else keeps what the state holds.
function applyDraft(state: ProductionState, stored: unknown): void {
  if (!isRecord(stored)) return
  const target = state as unknown as Record<string, unknown>
  for (const [name, kind] of Object.entries(FIELDS)) {
    const value = valid(kind, stored[name])
    if (value !== undefined) target[name] = value
  }
}

let keeping: WatchStopHandle | null = null

// Called by the pages that show or fill the production state: the first call of a page load
// restores the draft and from then on writes every change.
export function keepDraft(): void {
  if (keeping) return
  const restore = () => applyDraft(production, readStoredJson(memberKey(DRAFT_KEY)))
  restore()
  const writes = watch(() => draftOf(production), (draft) => writeStoredJson(memberKey(DRAFT_KEY), draft))
  // The workbench is emptied when the member changes; the next member gets their own draft back.
  const members = watch(storageMember, restore, { flush: 'sync' })
  keeping = () => {
    writes()
    members()
  }
}

export function stopKeepingDraft(): void {
  keeping?.()
  keeping = null
}
