import { describe, expect, it } from 'vitest'
import { videoFileName } from './videoFileName'

describe('videoFileName', () => {
  it.each([
    ['海边 日落!!', '海边_日落_'],
    ['  a/b\\c:d  ', 'a_b_c_d'],
    ['keep_this-one 123', 'keep_this-one_123'],
    ['!!!', '_'],
    ['', 'video'],
    ['字'.repeat(50), '字'.repeat(40)],
  ])('%j', (prompt, base) => {
    expect(videoFileName(prompt, 1700000000000)).toBe(`${base}_1700000000000.mp4`)
  })
})
