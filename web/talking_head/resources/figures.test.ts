import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setStorageMember } from '@/core/storage'
import { figureInitial, FIGURES_KEY as BASE_KEY, loadFigures, saveFigures } from './figures'

// the list of member 1
const FIGURES_KEY = `${BASE_KEY}:1`

const SAMPLES = ['示例-江天', '示例-静琪', '示例-子轩', '示例-雨桐']

beforeEach(() => setStorageMember('1'))
afterEach(() => localStorage.clear())

describe('figure storage', () => {
  it.each([
    ['missing', null],
    ['unreadable', '[{"name":'],
    ['not a list', '{"name":"江天","faceUrl":"/a.png"}'],
  ])('a %s list starts as the four samples, stored only once changed', (_, stored) => {
    if (stored !== null) localStorage.setItem(FIGURES_KEY, stored)
    const figures = loadFigures()
    expect(figures).toEqual(SAMPLES.map((name) => ({ name, faceUrl: '' })))
    expect(localStorage.getItem(FIGURES_KEY)).toBe(stored)
    saveFigures(figures.slice(1))
    expect(loadFigures().map((f) => f.name)).toEqual(SAMPLES.slice(1))
  })

  it('keeps an empty list empty and reads what another version wrote as text', () => {
    localStorage.setItem(FIGURES_KEY, '[]')
    expect(loadFigures()).toEqual([])
    localStorage.setItem(FIGURES_KEY, JSON.stringify([{ name: '江天', faceUrl: '/a.png', extra: 1 }, 'junk', { name: 7 }]))
    expect(loadFigures()).toEqual([
      { name: '江天', faceUrl: '/a.png' },
      { name: '', faceUrl: '' },
    ])
  })

  it.each([
    ['江天', '江'],
    ['😀笑', '😀'],
    ['', '?'],
  ])('initial of %j', (name, initial) => {
    expect(figureInitial(name)).toBe(initial)
  })
})
