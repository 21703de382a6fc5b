// The character library kept on this machine, the character model choice, and
// naming a character in the prompt.
import { isRecord } from '@/core/record'
import { memberKey, readStoredJson, storageMember, writeStoredJson } from '@/core/storage'
import type { GeneratedCharacter } from '../tasks'

export interface DramaCharacter {
  username: string
  profilePictureUrl?: string
  characterId?: string
  taskId: string
  createdAt: string
}

export const CHARACTERS_KEY = 'qel.desktop.short-drama.characters.v1'
export const CHARACTER_MODEL_KEY = 'qel.desktop.short-drama.character.model.v1'
export const CHARACTER_LIMIT = 100

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

function readCharacter(value: unknown): DramaCharacter | null {
  if (!isRecord(value)) return null
  const username = text(value.username).trim()
  if (!username) return null
  const character: DramaCharacter = { username, taskId: text(value.taskId), createdAt: text(value.createdAt) }
  if (text(value.profilePictureUrl)) character.profilePictureUrl = text(value.profilePictureUrl)
  if (text(value.characterId)) character.characterId = text(value.characterId)
  return character
}

// A missing, unparsable or non-list value reads as an empty library.
export function readCharacters(owner: string = storageMember.value): DramaCharacter[] {
  const stored = readStoredJson(memberKey(CHARACTERS_KEY, owner))
  if (!Array.isArray(stored)) return []
  return stored.map(readCharacter).filter((c): c is DramaCharacter => c !== null)
}

export function saveCharacters(list: DramaCharacter[], owner: string = storageMember.value): void {
  writeStoredJson(memberKey(CHARACTERS_KEY, owner), list.slice(0, CHARACTER_LIMIT))
}

// Each new character goes to the front, replacing an older one of its name.
export function addCharacters(list: DramaCharacter[], created: GeneratedCharacter[], taskId: string, now = new Date()): DramaCharacter[] {
  let next = list
  for (const c of created) {
    const entry: DramaCharacter = { username: c.username, taskId, createdAt: now.toISOString() }
    if (c.profilePictureUrl) entry.profilePictureUrl = c.profilePictureUrl
    if (c.characterId) entry.characterId = c.characterId
    next = [entry, ...next.filter((old) => old.username !== c.username)]
  }
  return next
}

// A token counts as present only as a whole name: "@hero" is not in "@hero2" nor in "@hero.b".
export function insertCharacter(prompt: string, username: string): string {
  const token = `@${username}`
  const escaped = token.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
  if (new RegExp(`${escaped}(?![\\w]|\\.\\w)`).test(prompt)) return prompt
  return `${prompt.trim()} ${token}`.trim()
}

// The character model: kept while offered, else the generation model when it
// can create characters, else the first that can.
export function pickCharacterModel(offered: string[], current: string, generationModel: string): string {
  if (!offered.length) return ''
  if (offered.includes(current)) return current
  if (offered.includes(generationModel)) return generationModel
  return offered[0]
}
