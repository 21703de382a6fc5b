import { describe, expect, it } from 'vitest'
import { durationText, estimateImageSeconds, estimateText } from './estimate'
import { imageFileName } from './imageFileName'
import {
  check4k,
  fitImageForm,
  frameRatio,
  imageCapabilities,
  imageResolutionLabel,
  imageSizeLabel,
  initialImageForm,
  orientationOfSize,
  orientationToSend,
  showOrientationField,
  type ImageForm,
} from './imageOptions'
import { screenReferenceFiles } from './references'
import { galleryOf, lensAt, swipeStep, wheelZoom } from './viewer'
import { formatBytes, progressPercent, progressText } from './saveProgress'

const form = (changes: Partial<ImageForm> = {}): ImageForm => ({ ...initialImageForm(), ...changes })

describe('capabilities', () => {
  it('defaults for a model that declares nothing', () => {
    const caps = imageCapabilities(undefined)
    expect(caps).toMatchObject({
      sizes: ['auto', '1:1', '16:9', '9:16'],
      resolutions: ['1k', '2k', '4k'],
      counts: [1, 2, 4],
      qualities: [],
      outputFormats: [],
      orientations: [],
      supportsImage2Image: true,
      maxReferenceImages: 10,
    })
    expect(imageCapabilities({ resolutions: [], sizes: [], maxReferenceImages: 0 })).toMatchObject({
      resolutions: [],
      sizes: ['auto', '1:1', '16:9', '9:16'],
      maxReferenceImages: 10,
    })
    expect(imageCapabilities({ resolutions: ['2K', 4], maxReferenceImages: 4, orientations: ['portrait', 'up'] })).toMatchObject({
      resolutions: ['2k', '4'],
      maxReferenceImages: 4,
      orientations: ['portrait'],
    })
  })

  it.each([
    ['ratio not offered takes the first (no 9:16)', { sizes: ['1:1', '16:9'] }, form({ size: '9:16' }), { size: '1:1' }],
    ['ratio falls back to 9:16 when offered', { sizes: ['1:1', '9:16'] }, form({ size: '21:9' }), { size: '9:16' }],
    ['ratio kept when the model declares none', {}, form({ size: '3:2' }), { size: '3:2' }],
    ['ratio kept when the declared list is empty', { sizes: [] }, form({ size: '3:2' }), { size: '3:2' }],
    ['resolution kept in lower case', { resolutions: ['1K', '2K'] }, form({ resolution: '2K' }), { resolution: '2k' }],
    ['resolution falls back to 1k, else the first', { resolutions: ['2k', '4k'] }, form({ resolution: '0.5k' }), { resolution: '2k' }],
    ['undeclared resolutions fit to 1k', {}, form({ resolution: '4k' }), { resolution: '1k' }],
    ['count not offered takes the first', { counts: [2, 4] }, form({ count: 1 }), { count: 2 }],
    ['undeclared counts fit to one', {}, form({ count: 4 }), { count: 1 }],
    ['quality kept or the first, reset without qualities', { qualities: ['standard', 'hd'] }, form({ quality: 'low' }), { quality: 'standard' }],
    ['no qualities resets to low and png', {}, form({ quality: 'hd', outputFormat: 'jpeg' }), { quality: 'low', outputFormat: 'png' }],
    ['orientation follows the ratio when listed', { orientations: ['landscape', 'portrait'] }, form({ size: '16:9', orientation: 'portrait' }), { orientation: 'landscape' }],
    ['orientation kept when the ratio is square', { orientations: ['landscape', 'portrait'], sizes: ['1:1'] }, form({ size: '1:1', orientation: 'portrait' }), { orientation: 'portrait' }],
    ['orientation not listed takes the first', { orientations: ['landscape'], sizes: ['auto'] }, form({ size: 'auto', orientation: 'portrait' }), { orientation: 'landscape' }],
    ['no image-to-image and switches turned off', { supportsImage2Image: false }, form({ mode: 'image2image', googleSearch: true, googleImageSearch: true }), { mode: 'text2image', googleSearch: false, googleImageSearch: false }],
    ['switches stay on when offered', { googleSearch: true, googleImageSearch: true }, form({ googleSearch: true, googleImageSearch: true }), { googleSearch: true, googleImageSearch: true }],
  ])('%s', (_name, raw, before, expected) => {
    expect(fitImageForm(before, imageCapabilities(raw))).toMatchObject(expected)
  })

  it.each([
    ['16:9', 'landscape'],
    [' 9:16 ', 'portrait'],
    ['1:1', undefined],
    ['AUTO', undefined],
    ['', undefined],
    ['0:1', undefined],
    ['-2:1', undefined],
    ['a:b', undefined],
    ['16:9:1', undefined],
    ['3.5:2', 'landscape'],
    [':9', undefined],
  ])('orientationOfSize(%j) is %j', (size, expected) => {
    expect(orientationOfSize(size)).toBe(expected)
  })

  it('shows the orientation field only for a ratio without orientation, and sends the implied one', () => {
    const caps = imageCapabilities({ orientations: ['landscape', 'portrait'] })
    expect(showOrientationField('1:1', caps)).toBe(true)
    expect(showOrientationField('16:9', caps)).toBe(false)
    expect(orientationToSend(form({ size: '16:9', orientation: 'portrait' }), caps)).toBe('landscape')
    expect(orientationToSend(form({ size: '1:1', orientation: 'portrait' }), caps)).toBe('portrait')
    expect(orientationToSend(form({ size: '1:1', orientation: '' }), caps)).toBe('landscape')
    expect(orientationToSend(form({ size: '9:16' }), imageCapabilities({ orientations: ['landscape'] }))).toBe('landscape')
    expect(orientationToSend(form(), imageCapabilities({}))).toBeUndefined()
    expect(showOrientationField('1:1', imageCapabilities({}))).toBe(false)
  })

  it('4K is refused with a ratio the model cannot do at 4K', () => {
    const caps = imageCapabilities({ resolution4kSizes: ['1:1'] })
    expect(check4k(form({ resolution: '4k', size: '16:9' }), caps)).toBe('4K 仅支持 1:1，请更换比例或降级分辨率')
    expect(check4k(form({ resolution: '4k', size: '1:1' }), caps)).toBe('')
    expect(check4k(form({ resolution: '2k', size: '16:9' }), caps)).toBe('')
    expect(check4k(form({ resolution: '4k', size: '16:9' }), imageCapabilities({ resolution4kSizes: ['1:1', '9:16'] }))).toBe(
      '4K 仅支持 1:1、9:16，请更换比例或降级分辨率',
    )
    expect(check4k(form({ resolution: '4k', size: '16:9' }), imageCapabilities({}))).toBe('')
  })

  it('labels and the frame', () => {
    expect([imageSizeLabel('4:5'), imageSizeLabel('7:3'), imageResolutionLabel('0.5K'), imageResolutionLabel('8k')]).toEqual([
      '海报 4:5',
      '7:3',
      '0.5K 预览',
      '8k',
    ])
    expect([frameRatio('16:9'), frameRatio('auto'), frameRatio('1.5:1'), frameRatio('0:3')]).toEqual([[16, 9], [9, 16], [9, 16], [9, 16]])
  })
})

describe('estimateImageSeconds', () => {
  it.each([
    [{ mode: 'text2image', size: '9:16', resolution: '1k', quality: 'low', count: 1 }, 13, '约 13 秒'],
    [{ mode: 'image2image', size: '21:9', resolution: '4k', quality: 'high', count: 4 }, 280, '约 4 分 40 秒'],
    [{ mode: 'text2image', size: '1:1', resolution: undefined, quality: undefined, count: 'x' }, 13, '约 13 秒'],
    [{ mode: 'text2image', size: '1:1', resolution: '0.5k', quality: 'hd', count: 0 }, 14, '约 14 秒'],
    [{ mode: 'text2image', size: '1:1', resolution: '2k', quality: 'medium', count: 2 }, 48, '约 48 秒'],
    [{ mode: 'text2image', size: '16:9', resolution: '4k', quality: 'low', count: 2 }, 63, '约 1 分 3 秒'],
    [{ mode: 'image2image', size: '1:2', resolution: '4K', quality: 'high', count: 4 }, 280, '约 4 分 40 秒'],
    [{ mode: 'image2image', size: '1:1', resolution: '4k', quality: 'high', count: 8 }, 360, '约 6 分钟'],
  ])('%j takes %d s, shown %j', (input, seconds, text) => {
    expect(estimateImageSeconds(input)).toBe(seconds)
    expect(estimateText(input)).toBe('预计生成时间：' + text)
  })

  it.each([
    [59, '约 59 秒'],
    [60, '约 1 分钟'],
    [61, '约 1 分 1 秒'],
  ])('%d s read %j', (seconds, text) => {
    expect(durationText(seconds)).toBe(text)
  })
})

describe('imageFileName', () => {
  const base = { position: 1, shown: 1, url: 'https://cdn.test/a/b.png', outputFormat: 'png', now: 1700000000000 }
  it.each([
    [{ prompt: 'a/b:c?d' }, 'a_b_c_d-1700000000000.png'],
    [{ prompt: '  ..cat   in \t "rain"..  ' }, 'cat in _ _rain_-1700000000000.png'],
    [{ prompt: '\u0001<>|*\\' }, '______-1700000000000.png'],
    [{ prompt: '...' }, 'qel-image-1700000000000.png'],
    [{ prompt: '' }, 'qel-image-1700000000000.png'],
    [{ prompt: '猫'.repeat(80) }, '猫'.repeat(72) + '-1700000000000.png'],
    [{ prompt: 'x', position: 2, shown: 3 }, 'x-2-1700000000000.png'],
    [{ prompt: 'x', mimeType: 'image/JPEG' }, 'x-1700000000000.jpg'],
    [{ prompt: 'x', mimeType: 'image/webp' }, 'x-1700000000000.webp'],
    [{ prompt: 'x', url: 'https://cdn.test/media/pic.WEBP?sig=1.png' }, 'x-1700000000000.webp'],
    [{ prompt: 'x', url: 'https://cdn.test/media/pic', outputFormat: 'jpeg' }, 'x-1700000000000.jpg'],
    [{ prompt: 'x', url: 'https://cdn.test/v1.2/pic' }, 'x-1700000000000.png'],
  ])('%j gives %j', (input, name) => {
    expect(imageFileName({ ...base, ...input })).toBe(name)
  })
})

describe('save progress', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10 * 1024, '10 KB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
    [3 * 1024 ** 3, '3.0 GB'],
    [2048 * 1024 ** 3, '2048 GB'],
  ])('%d bytes read %j', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text)
  })

  it.each([
    [{ stage: 'starting', received: 0, total: null, percent: null }, null, '正在连接下载服务...'],
    [{ stage: 'downloading', received: 512, total: 2048, percent: null }, 25, '已下载 512 B / 2.0 KB'],
    [{ stage: 'downloading', received: 512, total: 2048, percent: 20 }, 20, '已下载 512 B / 2.0 KB'],
    [{ stage: 'downloading', received: 4096, total: 0, percent: null }, null, '已下载 4.0 KB'],
    [{ stage: 'downloading', received: 0 }, null, '正在下载...'],
    [{ stage: 'finished', received: 3000, total: 2048 }, 100, '已下载 2.9 KB / 2.0 KB'],
  ])('%j is %j, %j', (message, percent, text) => {
    expect(progressPercent(message)).toBe(percent)
    expect(progressText(message)).toBe(text)
  })
})

describe('reference files', () => {
  const file = (name: string, type = 'image/png', size = 1000) => ({ name, type, size })
  it('keeps the limit, drops other types and files over 10 MB with their warnings', () => {
    const big = 10 * 1024 * 1024 + 1
    const chosen = [file('a.gif', 'image/gif'), file('b.png'), ...['c', 'd', 'e', 'f'].map((n) => file(`${n}.jpg`, 'image/jpeg', big)), file('g.webp', 'image/webp', 10 * 1024 * 1024)]
    const { files, warnings } = screenReferenceFiles(chosen, 10)
    expect(files.map((f) => f.name)).toEqual(['b.png', 'g.webp'])
    expect(warnings).toEqual(['仅支持 JPG / PNG / WEBP 参考图', 'c.jpg、d.jpg、e.jpg 等 4 张 超过 10MB，已跳过'])
    expect(screenReferenceFiles([file('x.png', 'image/png', big)], 10).warnings).toEqual(['x.png 超过 10MB，已跳过'])
    const three = ['x', 'y', 'z'].map((n) => file(`${n}.png`, 'image/png', big))
    expect(screenReferenceFiles(three, 10).warnings).toEqual(['x.png、y.png、z.png 超过 10MB，已跳过'])
    expect(screenReferenceFiles(Array.from({ length: 12 }, (_, i) => file(`${i}.png`)), 10).files).toHaveLength(10)
  })
})

describe('viewer maths', () => {
  it('places the lens around the pointer, inside the image, and shifts the tripled image', () => {
    expect(lensAt(200, 150, 400, 300)).toEqual({ left: 90, top: 40, backgroundSize: '1200px 900px', backgroundPosition: '-490px -340px' })
    expect(lensAt(10, 290, 400, 300)).toMatchObject({ left: 0, top: 80 })
    expect(lensAt(500, -5, 400, 300)).toMatchObject({ left: 180, top: 0, backgroundPosition: '-1090px 110px' })
    expect(lensAt(50, 50, 100, 100)).toMatchObject({ left: 0, top: 0 })
  })

  it('zooms by 0.12 a notch within 0.4 and 4, and swipes of 40 px move one image', () => {
    expect([wheelZoom(1, 100), wheelZoom(1, -100), wheelZoom(0.45, 100), wheelZoom(3.95, -1), wheelZoom(0.88, 1)]).toEqual([0.88, 1.12, 0.4, 4, 0.76])
    expect([swipeStep(100, 60), swipeStep(100, 61), swipeStep(0, 40), swipeStep(0, -39)]).toEqual([1, 0, -1, 0])
    expect(galleryOf([{ url: 'a' }, { url: 'b' }], [[{ url: 'b' }, { url: 'c' }], [], [{ url: 'a' }]])).toEqual(['a', 'b', 'c'])
  })
})
