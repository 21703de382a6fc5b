import { describe, expect, it } from 'vitest'
import { countText } from './quotaCounts'

describe('count text', () => {
  it.each([
    [12500, '1.25万次'],
    [20000, '2万次'],
    [10000, '1万次'],
    [123456, '12.35万次'],
    [9999.6, '10000次'],
    [9999, '9999次'],
    [12.4, '12次'],
    ['300', '300次'],
    [-20000, '-2万次'],
    ['abc', '0次'],
    [undefined, '0次'],
  ])('%s → %s', (value, text) => expect(countText(value)).toBe(text))
})
