import { beforeEach, describe, expect, it } from 'vitest'
import { setStorageMember } from '@/core/storage'
import {
  CHARACTERS_KEY as BASE_KEY,
  addCharacters,
  insertCharacter,
  pickCharacterModel,
  readCharacters,
  saveCharacters,
  type DramaCharacter,
} from './characters'

const saved = (username: string): DramaCharacter => ({ username, taskId: 't0', createdAt: '2026-01-01T00:00:00.000Z' })

const CHARACTERS_KEY = `${BASE_KEY}:1`

beforeEach(() => {
  localStorage.clear()
  setStorageMember('1')
})

describe('character storage', () => {
  it.each([
    ['missing', null],
    ['unparsable', '{not json'],
    ['not a list', '{"username":"a"}'],
  ])('%s storage reads as empty', (_, stored) => {
    if (stored !== null) localStorage.setItem(CHARACTERS_KEY, stored)
    expect(readCharacters()).toEqual([])
  })

  it('writes only the first 100 and drops unreadable entries on reading', () => {
    saveCharacters(Array.from({ length: 101 }, (_, i) => saved(`c${i}`)))
    const read = readCharacters()
    expect(read).toHaveLength(100)
    expect(read.at(-1)?.username).toBe('c99')
    localStorage.setItem(CHARACTERS_KEY, JSON.stringify([saved('ok'), { username: '  ' }, 7, null]))
    expect(readCharacters().map((c) => c.username)).toEqual(['ok'])
  })

  it('new characters go to the front in order and replace older ones of the same name', () => {
    const now = new Date('2026-02-02T00:00:00Z')
    const list = addCharacters(
      [saved('x'), saved('a'), saved('y')],
      [
        { username: 'a', profilePictureUrl: 'https://cdn.test/a.png', characterId: 'ch_a' },
        { username: 'b', profilePictureUrl: '', characterId: '' },
      ],
      't9',
      now,
    )
    expect(list.map((c) => c.username)).toEqual(['b', 'a', 'x', 'y'])
    expect(list[1]).toEqual({ username: 'a', profilePictureUrl: 'https://cdn.test/a.png', characterId: 'ch_a', taskId: 't9', createdAt: now.toISOString() })
    expect(list[0]).not.toHaveProperty('profilePictureUrl')
  })
})

describe('insertCharacter', () => {
  it.each([
    ['', 'hero', '@hero'],
    ['  走进雨夜  ', 'hero', '走进雨夜 @hero'],
    ['@hero 走进雨夜 ', 'hero', '@hero 走进雨夜 '],
    ['@hero2 对话', 'hero', '@hero2 对话 @hero'],
    ['@hero.b 对话', 'hero', '@hero.b 对话 @hero'],
    ['和 @hero。', 'hero', '和 @hero。'],
    ['和 @a.b', 'a.b', '和 @a.b'],
  ])('%j + %s', (prompt, username, expected) => {
    expect(insertCharacter(prompt, username)).toBe(expected)
  })
})

describe('pickCharacterModel', () => {
  it.each([
    [[], 'a', 'a', ''],
    [['a', 'b'], 'b', 'a', 'b'],
    [['a', 'b'], 'gone', 'b', 'b'],
    [['a', 'b'], 'gone', 'other', 'a'],
  ])('%j, current %s, generation %s', (offered, current, generation, expected) => {
    expect(pickCharacterModel(offered, current, generation)).toBe(expected)
  })
})
