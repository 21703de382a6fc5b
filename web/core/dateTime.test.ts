import { describe, expect, it } from 'vitest'
import { dateTimeStamp, formatDateTime } from './dateTime'

describe('formatDateTime', () => {
  // The test run's zone is whatever the machine has: expected values are built in local time too.
  const local = new Date(2026, 11, 25, 21, 14, 41)
  it.each([
    ['a Date', local, '2026-12-25 21:14'],
    ['milliseconds', local.getTime(), '2026-12-25 21:14'],
    ['server text with a space', '2026-12-25 21:14:41', '2026-12-25 21:14'],
    ['ISO local text', '2026-12-25T21:14:41', '2026-12-25 21:14'],
    ['ISO with a zone', local.toISOString(), '2026-12-25 21:14'],
    ['an en-US locale text of older records', '12/25/2026, 9:14:41 PM', '2026-12-25 21:14'],
    ['single-digit parts padded', new Date(2027, 0, 3, 4, 5, 6), '2027-01-03 04:05'],
    ['unreadable text as it stands', '昨天', '昨天'],
    ['empty', '', '—'],
    ['missing', undefined, '—'],
  ])('%s', (_name, value, shown) => {
    expect(formatDateTime(value)).toBe(shown)
  })

  it('stores seconds and reads back the same minute', () => {
    const stamp = dateTimeStamp(local)
    expect(stamp).toBe('2026-12-25 21:14:41')
    expect(formatDateTime(stamp)).toBe('2026-12-25 21:14')
  })
})
