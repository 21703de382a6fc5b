// The digital-human figures: a name and a picture address each, kept in local storage.
import { isRecord } from '@/core/record'
import { memberKey, readStoredJson, writeStoredJson } from '@/core/storage'

export interface Figure {
  name: string
  faceUrl: string
}

export const FIGURES_KEY = 'qel.desktop.avatars.v1'

const SAMPLE_NAMES = ['示例-江天', '示例-静琪', '示例-子轩', '示例-雨桐']

const text = (value: unknown) => (typeof value === 'string' ? value : '')

// A missing or unreadable list starts as the samples; they are stored only once the list changes.
export function loadFigures(): Figure[] {
  const stored = readStoredJson(memberKey(FIGURES_KEY))
  if (!Array.isArray(stored)) return SAMPLE_NAMES.map((name) => ({ name, faceUrl: '' }))
  return stored.filter(isRecord).map((f) => ({ name: text(f.name), faceUrl: text(f.faceUrl) }))
}

export function saveFigures(figures: Figure[]): void {
  writeStoredJson(memberKey(FIGURES_KEY), figures)
}

// The letter shown in place of a missing picture.
export function figureInitial(name: string): string {
  return Array.from(name)[0] ?? '?'
}
