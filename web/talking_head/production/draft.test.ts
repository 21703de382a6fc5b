import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { setStorageMember } from '@/core/storage'
import { DRAFT_KEY, DRAFT_TEXT_MAX, keepDraft, stopKeepingDraft } from './draft'
import { production, resetProduction } from './state'

beforeEach(() => setStorageMember('1'))

afterEach(() => {
  stopKeepingDraft()
  localStorage.clear()
  resetProduction()
})

const stored = (member = '1') => JSON.parse(localStorage.getItem(`${DRAFT_KEY}:${member}`) ?? 'null')

describe('workbench draft', () => {
  it('writes the work as it changes and puts it back after a restart', async () => {
    keepDraft()
    production.scriptInput = '今天教大家三个小技巧'
    production.rewrittenText = '改写后的文案'
    production.extractedKeywords.push('口播')
    production.speedSlider = 75
    production.speedText = '1.5'
    production.audioUrl = 'http://127.0.0.1:8020/files/a.mp3'
    production.faceUrl = 'http://127.0.0.1:8020/files/face.png'
    production.videoUrl = 'http://127.0.0.1:8020/files/v.mp4'
    production.engineIndex = 1
    production.enhance = false
    production.voiceVolume = 150
    production.captionMode = 'word'
    production.videoTitle = '标题'
    production.currentTime = 3 // the player's position is not work
    await nextTick()
    expect(stored()).toMatchObject({ scriptInput: '今天教大家三个小技巧', extractedKeywords: ['口播'], engineIndex: 1, enhance: false })
    expect(stored()).not.toHaveProperty('currentTime')
    expect(stored()).not.toHaveProperty('overallStatus')

    // a new process: the state starts afresh and the first page restores it
    stopKeepingDraft()
    resetProduction()
    keepDraft()
    expect(production).toMatchObject({
      scriptInput: '今天教大家三个小技巧',
      rewrittenText: '改写后的文案',
      extractedKeywords: ['口播'],
      speedSlider: 75,
      speedText: '1.5',
      audioUrl: 'http://127.0.0.1:8020/files/a.mp3',
      faceUrl: 'http://127.0.0.1:8020/files/face.png',
      videoUrl: 'http://127.0.0.1:8020/files/v.mp4',
      engineIndex: 1,
      enhance: false,
      voiceVolume: 150,
      captionMode: 'word',
      videoTitle: '标题',
      currentTime: 0,
    })
  })

  it('restores only once per page load, so later pages keep what a re-use put there', () => {
    localStorage.setItem(`${DRAFT_KEY}:1`, JSON.stringify({ scriptInput: '草稿' }))
    keepDraft()
    production.scriptInput = '重新使用的记录'
    keepDraft()
    expect(production.scriptInput).toBe('重新使用的记录')
  })

  it.each([
    ['text that is not JSON', '{"scriptInput": "半'],
    ['a list', '["scriptInput"]'],
    ['a number', '42'],
    ['null', 'null'],
  ])('starts afresh from %s', (_, text) => {
    localStorage.setItem(`${DRAFT_KEY}:1`, text)
    keepDraft()
    expect(production.scriptInput).toBe('')
    expect(production.engineIndex).toBe(0)
  })

  it('puts back the fields that are still valid and leaves the others as they start', () => {
    localStorage.setItem(
      `${DRAFT_KEY}:1`,
      JSON.stringify({
        scriptInput: '保留',
        extractedText: 'x'.repeat(DRAFT_TEXT_MAX + 1),
        engineIndex: 7, // no such engine
        qualityIndex: 1.5,
        sharpen: '9',
        voiceVolume: 201,
        enhance: 'false',
        captionMode: 'all; drop',
        extractedKeywords: ['a', 3],
        videoUrl: { href: 'http://x' },
        overallStatus: 'processing',
      }),
    )
    keepDraft()
    expect(production).toMatchObject({
      scriptInput: '保留',
      extractedText: '',
      engineIndex: 0,
      qualityIndex: 1,
      sharpen: 5,
      voiceVolume: 100,
      enhance: true,
      captionMode: 'all',
      extractedKeywords: [],
      videoUrl: '',
      overallStatus: 'idle',
    })
  })

  it('is kept apart for each member: the next member starts empty and gets their own back', async () => {
    keepDraft()
    production.scriptInput = '一号的稿子'
    await nextTick()
    setStorageMember('2')
    expect(production.scriptInput).toBe('')
    production.scriptInput = '二号的稿子'
    await nextTick()
    setStorageMember('1')
    expect(production.scriptInput).toBe('一号的稿子')
    await nextTick()
    expect([stored('1').scriptInput, stored('2').scriptInput]).toEqual(['一号的稿子', '二号的稿子'])
  })
})
