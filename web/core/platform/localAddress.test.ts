import { describe, expect, it } from 'vitest'
import { isLocalAddress, sharedMediaUrl } from './localAddress'

const BASE = 'http://127.0.0.1:8030'

describe('local addresses', () => {
  it.each([
    ['http://127.0.0.1:8020/api/live-agent/video/audio-extract?videoUrl=x', true],
    ['http://127.1/x', true],
    ['http://2130706433/x', true],
    ['http://0x7f.0.0.1/x', true],
    ['http://localhost:9900/admin', true],
    ['http://app.localhost/x', true],
    ['http://0.0.0.0/x', true],
    ['http://10.1.2.3/x', true],
    ['http://172.16.0.1/x', true],
    ['http://172.31.255.255/x', true],
    ['http://172.32.0.1/x', false],
    ['http://192.168.1.1/x', true],
    ['http://169.254.169.254/latest/meta-data', true],
    ['http://100.64.0.1/x', true],
    ['http://[::1]:8020/x', true],
    ['http://[::ffff:127.0.0.1]/x', true],
    ['http://[::ffff:8.8.8.8]/x', false],
    ['http://[fd00::1]/x', true],
    ['http://[fe80::1]/x', true],
    ['https://cdn.qelai.com/a.mp4', false],
    ['http://8.8.8.8/x', false],
    ['http://[2001:db8::1]/x', false],
    ['not a url', false],
  ])('%s → %s', (address, local) => {
    expect(isLocalAddress(address)).toBe(local)
  })
})

describe('square media addresses', () => {
  it.each([
    ['/media/abc', `${BASE}/media/abc`],
    [`${BASE}/media/abc`, `${BASE}/media/abc`],
    ['https://cdn.qelai.com/a.jpg', 'https://cdn.qelai.com/a.jpg'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['http://127.0.0.1:8020/api/live-agent/files/video/v.mp4', ''],
    ['http://127.0.0.1:9900/internal/admin?action=reboot', ''],
    ['http://localhost:8030/media/abc', ''],
    ['HTTP://192.168.0.9/a.png', ''],
    ['', ''],
    [null, ''],
  ])('%s → %j', (value, shown) => {
    expect(sharedMediaUrl(value, BASE)).toBe(shown)
  })

  it('a public platform keeps nothing on loopback', () => {
    expect(sharedMediaUrl('http://127.0.0.1:8030/media/abc', 'https://api.qelai.com')).toBe('')
    expect(sharedMediaUrl('/media/abc', 'https://api.qelai.com')).toBe('https://api.qelai.com/media/abc')
  })
})
