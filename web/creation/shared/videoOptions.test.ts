import { describe, expect, it } from 'vitest'
import { applyVideoCapabilities, videoCapabilities, videoModeLabel, type VideoOptionForm } from './videoOptions'

const form = (changes: Partial<VideoOptionForm> = {}): VideoOptionForm => ({
  mode: 'text2video',
  resolution: '720p',
  aspectRatio: '16:9',
  duration: '8',
  ...changes,
})

describe('applyVideoCapabilities', () => {
  it.each([
    ['nothing declared keeps the initial form', {}, {}, {}],
    ['durations [5,10] take the first', { durations: [5, 10] }, {}, { duration: '5' }],
    ['a current 12 is kept among [4,8,12]', { durations: [4, 8, 12] }, { duration: '12' }, { duration: '12' }],
    ['8 is preferred when the current one is not offered', { durations: [4, 8, 16] }, { duration: '6' }, { duration: '8' }],
    ['empty lists fall back to the defaults', { durations: [], resolutions: [], aspectRatios: [] }, { resolution: '1080p' }, { resolution: '1080p' }],
    ['an unoffered resolution and ratio take the first', { resolutions: ['480p'], aspectRatios: ['9:16'] }, {}, { resolution: '480p', aspectRatio: '9:16' }],
    ['an unoffered mode takes the first offered', { modes: ['image2video', 'text2video'] }, { mode: 'video2video' }, { mode: 'image2video' }],
    [
      'video2video listed without support: chosen while selected switches to the first offered',
      { modes: ['text2video', 'video2video'] },
      { mode: 'video2video' },
      { mode: 'text2video' },
    ],
    ['video2video with support is kept', { modes: ['text2video', 'video2video'], supportsVideo2Video: true }, { mode: 'video2video' }, { mode: 'video2video' }],
    ['image2video switched off leaves it', { supportsImage2Video: false }, { mode: 'image2video' }, { mode: 'text2video' }],
    ['only disallowed modes fall back to text2video', { modes: ['video2video'] }, { mode: 'video2video' }, { mode: 'text2video' }],
  ])('%s', (_, raw, start, changes) => {
    const f = form(start as Partial<VideoOptionForm>)
    applyVideoCapabilities(videoCapabilities(raw), f)
    expect(f).toEqual({ ...form(start as Partial<VideoOptionForm>), ...changes })
  })

  it('defaults and flags of a model that declares nothing', () => {
    expect(videoCapabilities(undefined)).toEqual({
      modes: ['text2video', 'image2video'],
      durations: ['4', '8', '12'],
      aspectRatios: ['16:9', '9:16', '1:1'],
      resolutions: ['720p', '1080p'],
      supportsVideo2Video: false,
      supportsImage2Video: true,
      supportsNegativePrompt: true,
      supportsSeed: true,
      supportsCharacterCreate: false,
    })
    expect(videoModeLabel('video2video')).toBe('视频生视频')
    expect(videoModeLabel('other')).toBe('other')
  })
})
