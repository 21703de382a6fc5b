import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeBridge, removeBridge } from '@/test_support/fakeBridge'
import { json, mockFetch } from '@/test_support/testFetch'
import { loadBackground } from './posterBackground'
import { backgroundAddress, backgroundFileProblem, readTemplates, templateBackground } from './posterRules'

const REMOTE = 'https://cdn.example.com/poster.jpg'
const HOST_DATA = 'data:image/jpeg;base64,SE9TVA=='
const PROXY_DATA = 'data:image/png;base64,UFJPWFk='
// a picture decodes when it is an image data address
const decode = async (address: string) => {
  if (!/^data:image\//.test(address)) throw new Error('not a picture')
}

function image(): Response {
  return new Response(new Uint8Array([0xff, 0xd8, 0xff]), { headers: { 'Content-Type': 'image/jpeg' } })
}

afterEach(() => {
  removeBridge()
  vi.unstubAllGlobals()
})

describe('poster background loading', () => {
  it('draws data addresses as they are, asking nobody', async () => {
    const calls = mockFetch(() => json({}))
    expect(await loadBackground(HOST_DATA, decode)).toBe(HOST_DATA)
    expect(calls).toHaveLength(0)
  })

  it('asks the host first inside the desktop shell', async () => {
    const bridge = fakeBridge({ fetch_image_as_data_url: () => HOST_DATA })
    const calls = mockFetch(() => image())
    expect(await loadBackground(` ${REMOTE} `, decode)).toBe(HOST_DATA)
    expect(bridge.calls).toEqual([{ cmd: 'fetch_image_as_data_url', args: { url: REMOTE } }])
    expect(calls).toHaveLength(0)
  })

  it('downloads directly when the host cannot, then reads the picture as data', async () => {
    fakeBridge({ fetch_image_as_data_url: () => Promise.reject('图片请求失败: 404') })
    const calls = mockFetch(() => image())
    expect(await loadBackground(REMOTE, decode)).toBe('data:image/jpeg;base64,/9j/')
    expect(calls.map((c) => c.url)).toEqual([REMOTE])
  })

  it.each([
    ['a refused download', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a page instead of a picture', () => new Response('<html></html>', { headers: { 'Content-Type': 'text/html' } })],
  ])('falls back to the platform server after %s', async (_name, direct) => {
    const calls = mockFetch((call) => (call.url === REMOTE ? direct() : json({ code: 200, data: { dataUrl: PROXY_DATA } })))
    expect(await loadBackground(REMOTE, decode)).toBe(PROXY_DATA)
    const proxied = new URL(calls[1].url)
    expect(proxied.pathname).toBe('/api/client/media/poster-image')
    expect(proxied.searchParams.get('url')).toBe(REMOTE)
  })

  it('fails with one text when no way gives a picture', async () => {
    fakeBridge({ fetch_image_as_data_url: () => 'data:text/html;base64,PGh0bWw+' })
    mockFetch((call) => (call.url === REMOTE ? new Response('', { status: 404 }) : json({ code: 400, msg: '海报背景不是有效的图片' })))
    await expect(loadBackground(REMOTE, decode)).rejects.toThrow(/^海报背景加载失败$/)
  })
})

describe('poster templates', () => {
  it.each([
    ['images/a.jpg', 'https://p.example.com/images/a.jpg'],
    ['/images/a.jpg', 'https://p.example.com/images/a.jpg'],
    ['HTTPS://cdn.example.com/a.jpg', 'HTTPS://cdn.example.com/a.jpg'],
    ['blob:qel://app/1', 'blob:qel://app/1'],
  ])('background of %j', (imageUrl, address) => {
    expect(backgroundAddress(imageUrl, 'https://p.example.com/')).toBe(address)
  })

  it.each([
    [{ type: 'image/webp', size: 5242880 }, ''],
    [{ type: 'image/webp', size: 5242881 }, '背景图不能超过 5MB'],
    [{ type: 'text/plain', size: 10 }, '请上传图片文件'],
  ])('own background %o → %s', (file, problem) => expect(backgroundFileProblem(file)).toBe(problem))

  it('names unnamed templates by position and falls back to the built-in ones', () => {
    expect(readTemplates([{ imageUrl: 'a.jpg' }, { id: 'x', name: '春', imageUrl: 'b.jpg' }, { name: 'no image' }])).toEqual([
      { id: 'poster-1', name: '分享海报 1', imageUrl: 'a.jpg' },
      { id: 'x', name: '春', imageUrl: 'b.jpg' },
    ])
    const builtIn = readTemplates(null)
    expect(builtIn.map((t) => t.name)).toEqual(['默认海报 1', '默认海报 2'])
    // shipped with the front end: served beside the page, not by the platform server
    expect(templateBackground(builtIn[0], 'https://p.example.com')).toBe('/invite/poster-bg.jpg')
    expect(readTemplates({ items: [] })).toHaveLength(2)
  })
})
