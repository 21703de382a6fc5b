import { describe, expect, it } from 'vitest'
import { extractCharacters, extractImages, extractVideoUrl, normalizeImageList } from './extractors'

describe('result extractors', () => {
  it.each([
    ['list of texts, trimmed, non-web dropped', [' https://a/1.png ', 'ftp://a/2.png', 'x', 5], [{ url: 'https://a/1.png' }]],
    ['objects, url wrapped in an object, revisedPrompt kept', [{ url: { url: ' http://a/1.png' }, revisedPrompt: '猫' }, { url: ['https://a/3'] }, { url: 'https://a/2', revisedPrompt: '' }], [{ url: 'http://a/1.png', revisedPrompt: '猫' }, { url: 'https://a/2' }]],
    ['not a list', { url: 'https://a' }, []],
  ])('normalizeImageList: %s', (_name, list, images) => {
    expect(normalizeImageList(list)).toEqual(images)
  })

  it.each([
    ['images first', { images: ['https://a/1'], raw: { data: [{ url: 'https://b/1' }] } }, ['https://a/1']],
    ['empty images, raw.data object with https', { images: [], raw: { data: [{ url: 'https://b/1' }] } }, ['https://b/1']],
    ['raw.result.data', { raw: { data: [], result: { data: ['https://c/1'] } } }, ['https://c/1']],
    ['raw.data before raw.result.data', { raw: { data: ['https://b/1'], result: { data: ['https://c/1'] } } }, ['https://b/1']],
    ['a list before raw.url', { raw: { result: { data: ['https://c/1'] }, url: 'https://d/0' } }, ['https://c/1']],
    ['raw.url before image_url', { raw: { url: 'https://d/0', image_url: 'https://d/1' } }, ['https://d/0']],
    ['raw.url then image_url then imageUrl', { raw: { url: 'ftp://x', image_url: 'https://d/1', imageUrl: 'https://d/2' } }, ['https://d/1']],
    ['raw address is not trimmed', { raw: { url: ' https://d/1' } }, []],
    ['nothing', null, []],
  ])('extractImages: %s', (_name, result, urls) => {
    expect(extractImages(result).map((i) => i.url)).toEqual(urls)
  })

  it.each([
    ['videoUrl over videos[0].url', { videoUrl: 'https://v/1', videos: [{ url: 'https://v/2' }] }, 'https://v/1'],
    ['video_url then url', { video_url: 'ftp://v', url: 'https://v/3' }, 'https://v/3'],
    ['videoUrl before video_url before url', { url: 'https://v/3', video_url: 'https://v/2', videoUrl: 'https://v/1' }, 'https://v/1'],
    ['video_url before url', { url: 'https://v/3', video_url: 'https://v/2' }, 'https://v/2'],
    ['videos[0]: url before videoUrl, and before raw', { videos: [{ videoUrl: 'https://v/5', url: 'https://v/4' }], raw: { url: 'https://v/6' } }, 'https://v/4'],
    ['raw before raw.result.data', { raw: { url: 'https://v/5', result: { data: [{ url: 'https://v/6' }] } } }, 'https://v/5'],
    ['videos[0]', { videos: [{ videoUrl: 'https://v/4' }] }, 'https://v/4'],
    ['raw', { raw: { video_url: 'https://v/5' } }, 'https://v/5'],
    ['raw.result.data[0] before raw.data[0]', { raw: { result: { data: [{ video_url: 'https://v/6' }] }, data: [{ url: 'https://v/7' }] } }, 'https://v/6'],
    ['raw.data[0]', { raw: { data: [{ url: 'http://v/7' }] } }, 'http://v/7'],
    ['upper-case scheme is no address', { url: 'HTTPS://v/8' }, ''],
    ['nothing', 'x', ''],
  ])('extractVideoUrl: %s', (_name, result, url) => {
    expect(extractVideoUrl(result)).toBe(url)
  })

  it.each([
    ['top level, snake-case fields, nameless dropped', { characters: [{ username: ' 小明 ', profile_picture_url: 'https://p/1', character_id: 7 }, { username: ' ' }, 'x'] }, [{ username: '小明', profilePictureUrl: 'https://p/1', characterId: '7' }]],
    ['nested under raw.result.data', { raw: { result: { data: { characters: [{ username: 'a', profilePictureUrl: 'p', characterId: 'c' }] } } } }, [{ username: 'a', profilePictureUrl: 'p', characterId: 'c' }]],
    [
      'top level before nested; camel-case fields before snake-case',
      { characters: [{ username: 'a', profilePictureUrl: 'p1', profile_picture_url: 'p2', characterId: 'c1', character_id: 'c2' }], raw: { result: { data: { characters: [{ username: 'b' }] } } } },
      [{ username: 'a', profilePictureUrl: 'p1', characterId: 'c1' }],
    ],
    ['none', { characters: 'x' }, []],
  ])('extractCharacters: %s', (_name, result, characters) => {
    expect(extractCharacters(result)).toEqual(characters)
  })
})
