import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setStorageMember } from '@/core/storage'
import { HISTORY_KEY as BASE_KEY, productionHistory, type ProductionRecord } from '../production/history'
import { production, resetProduction, type OverallStatus } from '../production/state'
import { deleteListed, finishedVideos, hubKindLabel, recordKindLabel, reuseRecord, scriptPreview, statusView, workTitle } from './records'

function record(fields: Partial<ProductionRecord> = {}): ProductionRecord {
  return {
    id: '1',
    time: '2026/1/1 10:00:00',
    kind: 'step5_edit',
    status: 'success',
    script: '',
    prompt: '',
    speakerId: '',
    audioUrl: '',
    videoUrl: '',
    extractedText: '',
    rewrittenText: '',
    ...fields,
  }
}

// the lists of member 1
const HISTORY_KEY = `${BASE_KEY}:1`

beforeEach(() => setStorageMember('1'))
afterEach(() => {
  localStorage.clear()
  productionHistory.value = []
  resetProduction()
})

describe('labels', () => {
  it.each([
    ['step1_extract', '提取文案', '口播作品'],
    ['step3_tts', '声音生成', '口播作品'],
    ['step4_generate', '数字人生成', '数字人生成'],
    ['step5_edit', '视频剪辑', '视频剪辑'],
    ['step9_dub', 'step9_dub', '口播作品'],
  ])('kind %s reads %s on the records page and %s on the hub', (kind, onRecords, onHub) => {
    expect(recordKindLabel(kind)).toBe(onRecords)
    expect(hubKindLabel(kind)).toBe(onHub)
  })

  it.each([
    ['submitting', '提交中', 'primary'],
    ['failed', '失败', 'danger'],
    ['paused', 'paused', 'info'],
  ])('status %s', (status, label, tag) => {
    expect(statusView(status)).toEqual({ label, tag })
  })

  it.each([
    ['80 characters stay', '字'.repeat(80), '字'.repeat(80)],
    ['81 are cut to 80', '字'.repeat(81), '字'.repeat(80) + '...'],
    ['counted as characters, not code units', '😀'.repeat(80), '😀'.repeat(80)],
  ])('script box: %s', (_name, script, shown) => {
    expect(scriptPreview(script)).toBe(shown)
  })
})

describe('hub works', () => {
  it.each([
    [{ prompt: '提示', rewrittenText: '改写' }, '提示'],
    [{ prompt: '', rewrittenText: '一'.repeat(40), extractedText: '原文' }, '一'.repeat(32) + '...'],
    [{ rewrittenText: '二'.repeat(32) }, '二'.repeat(32)],
    [{ extractedText: '原文', script: '脚本' }, '原文'],
    [{ script: 'https://v.example/1' }, 'https://v.example/1'],
    [{}, '口播作品'],
  ])('title of %o', (fields, title) => {
    expect(workTitle(record(fields))).toBe(title)
  })

  it('lists successful records with a video, newest first, up to the cap', () => {
    const history = [
      record({ id: 'failed', status: 'failed', videoUrl: '/f.mp4' }),
      record({ id: 'no-video', videoUrl: '  ' }),
      ...Array.from({ length: 12 }, (_, i) => record({ id: `v${i}`, videoUrl: `/v${i}.mp4` })),
    ]
    expect(finishedVideos(history, 6).map((r) => r.id)).toEqual(['v0', 'v1', 'v2', 'v3', 'v4', 'v5'])
    expect(finishedVideos(history, 50)).toHaveLength(12)
  })
})

describe('re-use', () => {
  it('copies only the fields that are not blank into the workbench', () => {
    Object.assign(production, { scriptInput: 'old link', audioUrl: '/old.mp3', videoUrl: '/old.mp4', speakerId: 's0' })
    reuseRecord(
      record({ kind: 'step1_extract', script: 'new link', extractedText: '原文', audioUrl: '', videoUrl: ' ', prompt: 'p', speakerId: 's1' }),
    )
    expect(production).toMatchObject({
      scriptInput: 'new link',
      extractedText: '原文',
      rewrittenText: '',
      prompt: 'p',
      speakerId: 's1',
      audioUrl: '/old.mp3',
      videoUrl: '/old.mp4',
    })
  })
})

describe('delete by listed position', () => {
  const statuses: OverallStatus[] = ['success', 'failed', 'success', 'failed']
  const seed = () => (productionHistory.value = statuses.map((status, i) => record({ id: String(i), status })))

  it('deletes the record shown at that position of the filtered list and stores the rest', () => {
    seed()
    production.historyFilter = 'failed'
    expect(deleteListed(0)).toBe(true)
    expect(productionHistory.value.map((r) => r.id)).toEqual(['0', '2', '3'])
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!).map((r: ProductionRecord) => r.id)).toEqual(['0', '2', '3'])
  })

  it.each([-1, 2, 1.5])('does nothing for position %s outside the list', (position) => {
    seed()
    production.historyFilter = 'failed'
    expect(deleteListed(position)).toBe(false)
    expect(productionHistory.value).toHaveLength(4)
    expect(localStorage.getItem(HISTORY_KEY)).toBeNull()
  })

  it('deletes only the listed one of two records that look alike', () => {
    productionHistory.value = [record({ id: '7' }), record({ id: '7' })]
    deleteListed(1)
    expect(productionHistory.value).toHaveLength(1)
  })
})
