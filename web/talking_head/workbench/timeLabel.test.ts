import { describe, expect, it } from 'vitest'
import { timeLabel } from './timeLabel'

describe('time label', () => {
  it.each([
    [0, '00:00'],
    [-3, '00:00'],
    [Number.NaN, '00:00'],
    [5.9, '00:05'],
    [75, '01:15'],
    [3600, '60:00'],
  ])('%s seconds → %s', (seconds, label) => {
    expect(timeLabel(seconds)).toBe(label)
  })
})

