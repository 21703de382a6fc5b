import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setStorageMember } from '@/core/storage'
import { addRecord, HISTORY_KEY as BASE_KEY, historyCounts, loadHistory, makeRecord, productionHistory } from './history'
import { production, resetProduction, type OverallStatus } from './state'

// the lists of member 1
const HISTORY_KEY = `${BASE_KEY}:1`

beforeEach(() => setStorageMember('1'))
afterEach(() => {
  localStorage.clear()
  productionHistory.value = []
  resetProduction()
})

describe('production history', () => {
  it('keeps the newest 50 records, front first, in storage', () => {
    for (let i = 1; i <= 51; i++) {
      production.scriptInput = `script ${i}`
      addRecord({ ...makeRecord('step1_extract', new Date(i)), id: String(i) })
    }
    const stored = JSON.parse(localStorage.getItem(HISTORY_KEY)!)
    expect(stored).toHaveLength(50)
    expect(stored[0]).toMatchObject({ id: '51', script: 'script 51', kind: 'step1_extract', status: 'idle' })
    expect(stored.at(-1).id).toBe('2')
    productionHistory.value = []
    loadHistory()
    expect(productionHistory.value.map((r) => r.id)).toEqual(stored.map((r: { id: string }) => r.id))
  })

  it('copies the production state into a record with text fields only', () => {
    Object.assign(production, { overallStatus: 'success', audioUrl: '/a.wav', videoUrl: '/v.mp4', rewrittenText: '改写' })
    const record = makeRecord('step4_generate', new Date(1700000000000))
    expect(Object.keys(record)).toEqual([
      'id', 'time', 'kind', 'status', 'script', 'prompt', 'speakerId', 'audioUrl', 'videoUrl', 'extractedText', 'rewrittenText',
    ])
    expect(record).toMatchObject({ id: '1700000000000', status: 'success', audioUrl: '/a.wav', rewrittenText: '改写' })
    // Stored locale-free, so the library and the records page read it on any machine.
    expect(makeRecord('step1_extract', new Date(2026, 11, 25, 21, 4, 5)).time).toBe('2026-12-25 21:04:05')
    expect(Object.values(record).every((v) => typeof v === 'string')).toBe(true)
  })

  it.each([
    ['unreadable text', '{not json', 0],
    ['not a list', '{"id":"1"}', 0],
    ['list with junk', '[{"id":"1","status":"failed"}, 3, null, {"id":2,"status":"success"}]', 2],
    ['50 records', JSON.stringify(Array.from({ length: 50 }, (_, i) => ({ id: String(i) }))), 50],
    ['51 records, cut to the newest 50', JSON.stringify(Array.from({ length: 51 }, (_, i) => ({ id: String(i) }))), 50],
  ])('loads %s', (_, text, count) => {
    productionHistory.value = [makeRecord('step1_extract')]
    localStorage.setItem(HISTORY_KEY, text)
    loadHistory()
    expect(productionHistory.value).toHaveLength(count)
  })

  it('leaves the list alone when nothing is stored, and counts by status', () => {
    const statuses: OverallStatus[] = ['submitting', 'processing', 'success', 'failed', 'success']
    productionHistory.value = statuses.map((status) => ({ ...makeRecord('step3_tts'), status }))
    loadHistory()
    expect(historyCounts.value).toEqual({ total: 5, processing: 2, success: 2, failed: 1 })
  })

  it('another member starts from an empty workbench and history; the first finds their records again', () => {
    production.scriptInput = '我的稿子'
    addRecord(makeRecord('step1_extract'))
    setStorageMember('2')
    expect([production.scriptInput, productionHistory.value]).toEqual(['', []])
    loadHistory()
    expect(productionHistory.value).toEqual([])
    setStorageMember('1')
    loadHistory()
    expect(productionHistory.value.map((r) => r.script)).toEqual(['我的稿子'])
  })
})
