import { describe, expect, it } from 'vitest'
import { resolveAppEnv } from './endpoints'
import { mediaUrl } from './media'

describe('environment name', () => {
  it.each([
    [' Local ', 'local'],
    ['dev', 'dev'],
    ['DEVELOPMENT', 'dev'],
    ['production', 'prod'],
    ['cloud', 'prod'],
    ['', 'prod'],
    [undefined, 'prod'],
    ['staging', 'prod'],
  ])('%j → %s', (value, expected) => {
    expect(resolveAppEnv(value)).toBe(expected)
  })
})

describe('media address', () => {
  it.each([
    ['https://cdn.x/a.png', 'https://cdn.x/a.png'],
    ['HTTP://cdn.x/a.png', 'HTTP://cdn.x/a.png'],
    ['Data:image/png;base64,AA', 'Data:image/png;base64,AA'],
    [' /media/a.png ', 'https://p.example/media/a.png'],
    ['media/a.png', 'https://p.example/media/a.png'],
    ['  ', ''],
    [undefined, ''],
  ])('%j → %j', (value, expected) => {
    expect(mediaUrl(value, 'https://p.example')).toBe(expected)
  })
})
