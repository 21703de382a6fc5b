import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { memberSession } from '@/core/env'
import { fakeBridge, removeBridge } from '@/test_support/fakeBridge'
import { fakePlatform, type Answer, type Call } from '@/test_support/fakePlatform'
import { toasts } from '@/test_support/toasts'
import { unmountAll, withSetup } from '@/test_support/withSetup'
import { useDownload } from './useDownload'
import { useMaterialDetail } from './useMaterialDetail'
import { useOpenCounts } from './useOpenCounts'

const KEY = 'mat-abc123def456'
const material = (key: string, extra: Record<string, unknown> = {}) => ({ materialKey: key, title: `作品 ${key}`, sourceType: 'image', price: 2, ...extra })

function start(routes: Record<string, (call: Call) => Answer> = {}) {
  const platform = fakePlatform({
    'GET /api/client/account/profile': () => ({ id: 1 }),
    'GET /api/client/account/quota': () => ({ cashBalance: 1 }),
    ...routes,
  })
  const lists = vi.fn(async () => {})
  const { result } = withSetup(() => {
    const opens = useOpenCounts()
    const detail = useMaterialDetail(opens.count)
    return { opens, detail, ...useDownload({ lists, detail: detail.refresh }) }
  })
  return { ...result, platform, lists }
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  document.body.innerHTML = ''
  memberSession.value = { token: 'tok', profile: { id: 1 }, quota: null }
})
afterEach(() => {
  unmountAll()
  memberSession.value = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('download', () => {
  it('charges, opens each file 320 ms after the one before, and refreshes the member, the lists and the open detail', async () => {
    const opened: [string, string | undefined, number][] = []
    const t0 = Date.now()
    vi.spyOn(window, 'open').mockImplementation((url, _target, features) => (opened.push([String(url), features, Date.now() - t0]), null))
    const urls = ['https://cdn/1.png', 'https://cdn/2.png', 'https://cdn/3.png']
    const details: Answer[] = [material(KEY), material(KEY, { purchased: true, imageCount: 3 })]
    const { detail, opens, download, platform, lists } = start({
      [`POST /api/client/materials/${KEY}/download`]: () => ({ charged: true, amount: 2, alreadyOwned: false, downloadUrls: urls }),
      [`GET /api/client/materials/${KEY}`]: () => details.shift(),
    })
    await detail.openSquare(material(KEY))
    await download(detail.material.value!)
    await vi.advanceTimersByTimeAsync(700)
    expect(toasts()).toEqual(['已扣费 ¥2.00，开始下载', '已开始下载 3 个文件'])
    expect(opened.map(([url, features]) => [url, features])).toEqual(urls.map((u) => [u, 'noopener,noreferrer']))
    expect(opened.map(([, , at]) => at)).toEqual([0, 320, 640])
    expect(lists).toHaveBeenCalledOnce()
    expect(platform.calls.map((c) => c.path)).toContain('/api/client/account/quota')
    expect(detail.material.value?.purchased).toBe(true)
    expect(opens.of(`square:${KEY}`)).toBe(1)
  })

  it('the owner downloads without a request; a second purchase says it is free; failures show their message', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const answers: Answer[] = [{ charged: false, alreadyOwned: true, downloadUrls: [] }, new Error('余额不足，请充值后再试')]
    const { download, platform } = start({ [`POST /api/client/materials/${KEY}/download`]: () => answers.shift() })
    await download(material(KEY, { owned: true, downloadUrls: ['https://cdn/own.png'] }))
    expect(platform.calls.some((c) => c.method === 'POST')).toBe(false)
    await download(material(KEY, { previewUrl: 'https://cdn/p.png' }))
    await download(material(KEY))
    await vi.advanceTimersByTimeAsync(0)
    expect(toasts()).toEqual(['您已购买，免费重复下载', '余额不足，请充值后再试'])
    expect(open.mock.calls.map((c) => c[0])).toEqual(['https://cdn/own.png', 'https://cdn/p.png'])
  })

  it('files still to open when the page goes are not opened', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const { download } = start()
    await download(material(KEY, { owned: true, downloadUrls: ['https://cdn/1.png', 'https://cdn/2.png'] }))
    await vi.advanceTimersByTimeAsync(100)
    unmountAll()
    await vi.advanceTimersByTimeAsync(700)
    expect(open.mock.calls.map((c) => c[0])).toEqual(['https://cdn/1.png'])
  })
})

describe('download in the desktop shell', () => {
  afterEach(removeBridge)

  it('saves each file into the Downloads folder through the host under the title and says where', async () => {
    const bridge = fakeBridge({
      download_image_to_downloads: (args) => (String(args.url).endsWith('bad.png') ? Promise.reject('下载失败：HTTP 404') : `/home/m/Downloads/${String(args.url).split('/').pop()}`),
    })
    const open = vi.spyOn(window, 'open')
    const { download } = start()
    await download(material(KEY, { owned: true, downloadUrls: ['https://cdn/1.png', 'https://cdn/bad.png'] }))
    await vi.advanceTimersByTimeAsync(400)
    expect(bridge.calls.map((c) => [c.args.url, c.args.filename])).toEqual([
      ['https://cdn/1.png', `作品 ${KEY}-1.png`],
      ['https://cdn/bad.png', `作品 ${KEY}-2.png`],
    ])
    expect(toasts()).toEqual(['已开始下载 2 个文件', '已保存至 /home/m/Downloads/1.png', '下载失败：HTTP 404'])
    expect(open).not.toHaveBeenCalled()
  })
})
