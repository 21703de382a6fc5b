import { describe, expect, it } from 'vitest'
import { isPictureAddress } from './qrImage'

describe('QR picture or address', () => {
  it.each([
    ['data:image/png;base64,iVBOR', true],
    ['https://cdn.example.com/qr/abc.PNG?x=1', true],
    ['https://mp.weixin.qq.com/cgi-bin/showqrcode?ticket=T', true],
    ['http://weixin.qq.com/q/02abc', false],
    ['http://127.0.0.1:8030/__dev/wechat-scan?ticket=T', false],
    ['not an address', false],
  ])('%s → picture: %s', (qrUrl, picture) => {
    expect(isPictureAddress(qrUrl)).toBe(picture)
  })
})
