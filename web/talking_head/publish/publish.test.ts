import { describe, expect, it } from 'vitest'
import { clockLabel, uploadedCoverUrl } from './publish'

describe('publish rules', () => {
  it.each([
    [0, '0:00'],
    [NaN, '0:00'],
    [-3, '0:00'],
    [9.9, '0:09'],
    [65, '1:05'],
    [725.4, '12:05'],
  ])('clock of %s seconds', (seconds, text) => {
    expect(clockLabel(seconds)).toBe(text)
  })

  it.each([
    [{ coverUrl: '/c.jpg', url: '/u.jpg' }, '/c.jpg'],
    [{ coverUrl: '', url: '/u.jpg' }, '/u.jpg'],
    [{ url: 7 }, ''],
    [null, ''],
  ])('cover of the upload answer %o', (answer, url) => {
    expect(uploadedCoverUrl(answer)).toBe(url)
  })
})
