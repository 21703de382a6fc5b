import { describe, expect, it } from 'vitest'
import { normalizeInviteCode, isValidInviteCode } from '../../inviteCode'
import { creatorShareText, creatorToken, materialShareText, materialToken, parseShareToken } from './shareToken'

const KEY = 'mat-abc123def456'

describe('parseShareToken', () => {
  it.each([
    ['creator token with noise', '看看 #Q123456Q# 吧', { kind: 'author', inviteCode: '123456', raw: '#Q123456Q#' }],
    ['material token', `#QW${KEY}Q#`, { kind: 'material', materialKey: KEY, raw: `#QW${KEY}Q#` }],
    ['both tokens: the material wins', `#Q123456Q# 和 #QW${KEY}Q#`, { kind: 'material', materialKey: KEY, raw: `#QW${KEY}Q#` }],
    ['lower-case markers inside, key lower-cased', `#Q 分享 #qwMAT-ABC123DEF456q#`, { kind: 'material', materialKey: KEY, raw: '#qwMAT-ABC123DEF456q#' }],
    ['lower-case creator marker after an upper "#Q"', '#Q… #q654321q#', { kind: 'author', inviteCode: '654321', raw: '#q654321q#' }],
  ])('%s', (_name, text, expected) => {
    expect(parseShareToken(text)).toEqual(expected)
  })

  it.each([
    ['only "#q" markers', '#q123456q#'],
    ['five digits', '#Q12345Q#'],
    ['key one character short', '#QWmat-abc123def45Q#'],
    ['key one character long', '#QWmat-abc123def4567Q#'],
    ['empty', ''],
  ])('nothing for %s', (_name, text) => {
    expect(parseShareToken(text)).toBeNull()
  })
})

describe('invite codes', () => {
  it.each([
    ['123-456', '123456', true],
    ['  654321 ', '654321', true],
    ['12345', '12345', false],
    ['', '', false],
    ['1234567', '1234567', false],
  ])('%j normalises to %j (valid %s)', (input, normalized, valid) => {
    expect(normalizeInviteCode(input)).toBe(normalized)
    expect(isValidInviteCode(input)).toBe(valid)
  })

  it('a creator token needs a valid code', () => {
    expect(creatorToken('123 456')).toBe('#Q123456Q#')
    expect(() => creatorToken('12345')).toThrow('邀请码无效')
  })
})

describe('share texts', () => {
  it('material text drops one trailing "/" and lower-cases the key', () => {
    expect(materialShareText(' MAT-ABC123DEF456 ', ' https://qel.example/ ')).toBe(
      `【QEL AI 口令】先复制本段，再打开 https://qel.example 查看作品\n#QW${KEY}Q#`,
    )
    expect(() => materialToken('mat-short')).toThrow('素材标识无效')
  })

  it('creator text', () => {
    expect(creatorShareText('123456', 'https://qel.example')).toBe(
      '【QEL AI 口令】先复制本段，再打开 https://qel.example 查看全部作品\n#Q123456Q#',
    )
  })

  it('a share text parses back to its token', () => {
    expect(parseShareToken(materialShareText(KEY, 'https://x/'))).toMatchObject({ kind: 'material', materialKey: KEY })
  })
})
