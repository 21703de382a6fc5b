import { afterEach, describe, expect, it } from 'vitest'
import { production, resetProduction } from '../production/state'
import {
  editRequest,
  extractRequest,
  firstLink,
  generateRequest,
  initialEditor,
  rewriteRequest,
  speedTextOf,
  synthesizeRequest,
  videoInfoNotice,
} from './requests'

afterEach(resetProduction)

describe('first link', () => {
  it.each([
    ['看看 https://v.douyin.com/abc/。 复制打开', 'https://v.douyin.com/abc/'],
    ['结尾 https://v.douyin.com/abc/。', 'https://v.douyin.com/abc/'],
    ['链接http://a.b/c?x=1！？ 后面', 'http://a.b/c?x=1'],
    ['https://x.y/z,， more', 'https://x.y/z'],
    ['没有链接的文字', ''],
    ['', ''],
  ])('first link of %j is %j', (text, link) => {
    expect(firstLink(text)).toBe(link)
  })
})

describe('extract body', () => {
  it.each([
    ['  ', { warning: '请先输入视频链接或文案' }],
    ['  一段文案  ', { body: { text: '一段文案' } }],
    [
      '看这个 https://v.example.com/abc。',
      { body: { videoUrl: 'https://v.example.com/abc', shareText: '看这个 https://v.example.com/abc。' } },
    ],
  ])('%j', (input, expected) => {
    expect(extractRequest(input)).toEqual(expected)
  })
})

describe('rewrite body', () => {
  const base = { modelId: 'm1', styles: [] as string[], customPrompt: '', temperature: 0.7 }
  it.each([
    ['no text', ' ', base, { warning: '请先提取文案' }],
    ['no model', '原文', { ...base, modelId: '' }, { warning: '请先选择在线推理模型' }],
    ['bare', '原文', { ...base, customPrompt: '  ' }, { body: { text: '原文', modelId: 'm1', temperature: 0.7 } }],
    [
      'styles and prompt',
      '原文',
      { ...base, styles: ['口语化', '强开场'], customPrompt: '更短', temperature: 0.5 },
      { body: { text: '原文', modelId: 'm1', styleTemplate: '口语化、强开场', customPrompt: '更短', temperature: 0.5 } },
    ],
  ])('%s', (_name, text, options, expected) => {
    expect(rewriteRequest(text, options)).toEqual(expected)
  })
})

describe('synthesize body', () => {
  it.each([
    ['nothing to speak', {}, { warning: '请先准备文案' }],
    ['extracted text, speed 1 omitted', { extractedText: ' 原文 ', speedSlider: 50 }, { body: { text: '原文' } }],
    [
      'rewritten text wins, speed 1.5, presets, instruction',
      { extractedText: '原文', rewrittenText: '改写', speedSlider: 75, selectedVoice: 'zh', emotionKey: 'happy', styleKey: 'news', dialectKey: '', instruction: ' 慢一点 ' },
      { body: { text: '改写', voiceName: 'zh', speed: 1.5, emotion: 'happy', style: 'news', instruct: '慢一点' } },
    ],
    ['unreadable speed sends 1', { extractedText: '原文', speedText: 'x' }, { body: { text: '原文', speed: 1 } }],
  ])('%s', (_name, values, expected) => {
    Object.assign(production, values)
    if ('speedSlider' in values) production.speedText = speedTextOf(values.speedSlider as number)
    expect(synthesizeRequest(production)).toEqual(expected)
  })

  it.each([
    [25, '0.5'],
    [50, '1'],
    [75, '1.5'],
    [100, '2'],
  ])('slider %d gives speed %s', (slider, text) => {
    expect(speedTextOf(slider)).toBe(text)
  })
})

describe('generate body', () => {
  const ready = { audioUrl: 'http://127.0.0.1:8020/files/a.wav', faceUrl: 'http://127.0.0.1:8020/files/f.jpg' }
  it.each([
    ['no audio', { faceUrl: 'x' }, 'image', '', { warning: '请先生成音频' }],
    ['no face in video mode', ready, 'video', '', { warning: '请先上传数字人素材（图片或视频）' }],
    ['blob face refused', { ...ready, faceUrl: 'blob:http://x/1' }, 'image', '', { warning: '素材未上传到后端，请重新上传', error: true }],
    [
      'first engine: no extras',
      { ...ready, engineIndex: 0, qualityIndex: 1, sharpen: 5 },
      'image',
      '',
      { body: { ...ready, engine: 'wav2lip (快速)', quality: 'hd (高清)', sharpen: 5 } },
    ],
    [
      'second engine with the face video',
      { ...ready, engineIndex: 1, qualityIndex: 2, sharpen: 0, resolutionIndex: 0, fpsIndex: 1, enhance: false },
      'video',
      'http://h/v.mp4',
      {
        body: {
          audioUrl: ready.audioUrl,
          faceUrl: 'http://h/v.mp4',
          engine: 'musetalk (高清·推荐)',
          quality: 'uhd (超高清)',
          sharpen: 0,
          resolution: 256,
          fps: 30,
          enhance: false,
        },
      },
    ],
    [
      'third engine takes extras too',
      { ...ready, engineIndex: 2 },
      'image',
      '',
      { body: { ...ready, engine: 'auto (自动)', quality: 'hd (高清)', sharpen: 5, resolution: 512, fps: 25, enhance: true } },
    ],
  ] as const)('%s', (_name, values, mode, video, expected) => {
    Object.assign(production, values)
    expect(generateRequest(production, mode, video)).toEqual(expected)
  })
})

describe('edit body', () => {
  it('warns without the compliance confirmation', () => {
    expect(editRequest(production, initialEditor())).toEqual({ warning: '请先确认素材权利与合规使用承诺' })
  })

  it('maps the 13 fields from the page values', () => {
    Object.assign(production, {
      videoUrl: 'http://v/1.mp4',
      captionMode: 'word',
      captionSwitch: false,
      bgmName: 'http://v/bgm.mp3',
      voiceVolume: 150,
      bgmVolume: 30,
      removeSilence: true,
      normalizeAudio: true,
      videoTitle: '标题',
      formatIndex: 1,
    })
    const editor = { ...initialEditor(), compliance: true, speedSlider: 30, fadeIn: 0.5, fadeOut: 1 }
    expect(editRequest(production, editor)).toEqual({
      body: {
        videoUrl: 'http://v/1.mp4',
        captionMode: 'word',
        captionSwitch: false,
        bgmName: 'http://v/bgm.mp3',
        voiceVolume: 1.5,
        bgmVolume: 0.3,
        removeSilence: true,
        normalizeAudio: true,
        speed: 1.5,
        fadeIn: 0.5,
        fadeOut: 1,
        videoTitle: '标题',
        format: 'webm',
      },
    })
  })
})

describe('video information', () => {
  it.each([
    [{ video: { width: 1080, height: 1920, fps: 25 }, duration: 12.6 }, { notice: '1080x1920, 25fps, 12.6s', duration: 13 }],
    [{ video: { width: 640, height: 360, fps: 30 } }, { notice: '640x360, 30fps, 0s', duration: 0 }],
    [{ duration: 3 }, null],
    [null, null],
  ])('%j', (info, expected) => {
    expect(videoInfoNotice(info)).toEqual(expected)
  })
})
