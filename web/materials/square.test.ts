import { beforeEach, describe, expect, it } from 'vitest'
import { setStorageMember } from '@/core/storage'
import { countOpen, emptySquareText, filterLine, readFavorites, readViews, squareParams, toggleFavorite, visibleSquareItems, type SquareFilters } from './square'

const none: SquareFilters = { type: 'all', topic: 'all', sort: 'latest', keyword: '' }

describe('square filters', () => {
  it.each([
    [none, { page: 1, size: 20 }, '', '暂无广场素材'],
    [{ ...none, keyword: ' 123456 ' }, { page: 1, size: 20, keyword: '123456' }, '筛选：邀请码 123456', '未找到该邀请码的发布作品'],
    [{ ...none, keyword: '猫' }, { page: 1, size: 20, keyword: '猫' }, '筛选：「猫」', '未找到匹配素材'],
    [{ type: 'video', topic: '旅行', sort: 'hot', keyword: '' }, { page: 1, size: 20, type: 'video', tag: '旅行', sort: 'hot' }, '筛选：视频 · 旅行 · 最热', '暂无「旅行」分类素材'],
    [{ ...none, topic: 'favorite', sort: 'price' }, { page: 1, size: 20, sort: 'price' }, '筛选：我的收藏 · 价格', '暂无我的收藏'],
  ] as [SquareFilters, object, string, string][])('%j', (filters, params, line, empty) => {
    expect(squareParams(filters, 1)).toEqual(params)
    expect(filterLine(filters)).toBe(line)
    expect(emptySquareText(filters).title).toBe(empty)
  })

  it('topics filter by tags only when some item has tags; favourites by square key', () => {
    const items = [{ materialKey: 'a', tags: ['旅行'] }, { materialKey: 'b', tags: [] }]
    expect(visibleSquareItems(items, '旅行', new Set()).map((i) => i.materialKey)).toEqual(['a'])
    expect(visibleSquareItems([{ materialKey: 'c' }], '旅行', new Set())).toHaveLength(1)
    expect(visibleSquareItems(items, 'favorite', new Set(['square:b'])).map((i) => i.materialKey)).toEqual(['b'])
  })
})

describe('favourites and open counts', () => {
  beforeEach(() => {
    localStorage.clear()
    setStorageMember('1')
  })

  it('round-trip through storage; unreadable or bad entries count as empty', () => {
    localStorage.setItem('qel.material.favorites.v1:1', JSON.stringify(['square:a', '', 3]))
    localStorage.setItem('qel.material.views.v1:1', JSON.stringify({ 'work:image:1': -4, 'square:a': 2, bad: 'x' }))
    expect([...readFavorites()]).toEqual(['square:a'])
    expect(readViews()).toEqual({ 'work:image:1': 0, 'square:a': 2 })
    expect([...toggleFavorite(readFavorites(), 'square:a')]).toEqual([])
    expect(readFavorites().size).toBe(0)
    countOpen(readViews(), 'work:image:1')
    expect(readViews()['work:image:1']).toBe(1)
    localStorage.setItem('qel.material.views.v1:1', '{broken')
    expect(readViews()).toEqual({})
  })
})
