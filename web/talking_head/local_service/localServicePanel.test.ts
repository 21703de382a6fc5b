import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import { AGENT_CONFIG_KEY, loadAgentConfig } from '@/core/session'
import { json, mockFetch } from '@/test_support/testFetch'
import { resetMockLocalAgent } from './previewMock'
import LocalServicePanel from './LocalServicePanel.vue'

type Kind = 'success' | 'error' | 'info' | 'warning'
let notices: [Kind, string][] = []
let wrapper: VueWrapper | undefined

beforeEach(() => {
  vi.useFakeTimers()
  notices = []
  for (const kind of ['success', 'error', 'info', 'warning'] as Kind[]) {
    vi.spyOn(ElMessage, kind).mockImplementation(((text: string) => {
      notices.push([kind, text])
      return { close() {} }
    }) as never)
  }
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  delete window.__QEL_BRIDGE__
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  vi.useRealTimers()
  localStorage.clear()
})

async function open() {
  wrapper = mount(LocalServicePanel, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const label = () => wrapper!.get('.service-state').text()
const button = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text)!
const click = async (text: string) => {
  await button(text).trigger('click')
  await flushPromises()
}

describe('in preview mode', () => {
  beforeEach(() => resetMockLocalAgent())

  it('starts through the simulated download, reports the start once, then stops', async () => {
    await open()
    expect(label()).toBe('待下载模型')
    expect(wrapper!.text()).toContain('浏览器预览：启动、下载进度与日志为模拟演示，真实口播请使用客户端。')
    expect(wrapper!.get('.mock-badge').text()).toBe('模拟')

    await click('启动')
    expect(notices).toEqual([['info', '正在准备口播本地服务资源，请保持网络畅通…']])
    expect(label()).toBe('准备中')
    await vi.advanceTimersByTimeAsync(3000)
    expect(wrapper!.get('.progress-text').text()).toMatch(/^正在下载：pretrained_models\//)
    expect(wrapper!.get('.progress-caption').text()).toMatch(/^模型下载进度 \d+%$/)

    await vi.advanceTimersByTimeAsync(20_000)
    expect(label()).toBe('运行中（模拟）')
    expect(notices.slice(1)).toEqual([['success', '本地口播服务已启动（模拟演示）']])
    expect(button('启动').attributes('disabled')).toBeDefined()
    const logs = wrapper!.findAll('.log-line').map((l) => l.text())
    expect(logs).toContain(logs.find((l) => l.endsWith('[service] Uvicorn running on http://127.0.0.1:8020')))
    expect(wrapper!.findAll('.log-line-request').length).toBeGreaterThan(0)

    await click('停止')
    expect(notices.at(-1)).toEqual(['success', '本地口播服务已停止（模拟）'])
    expect(label()).toBe('未运行')
  })

  it('start and restart with models ready come up without a false notice', async () => {
    await open()
    await click('安装模型')
    expect(notices).toEqual([['success', '模型已安装（模拟）']])
    await vi.advanceTimersByTimeAsync(20_000)
    expect(label()).toBe('未运行')

    // the models are in place: no notice of preparing them, one of the start
    await click('启动')
    expect(label()).toBe('启动中')
    await vi.advanceTimersByTimeAsync(3000)
    expect(label()).toBe('运行中（模拟）')
    expect(notices.slice(1)).toEqual([['success', '本地口播服务已启动（模拟演示）']])
    await click('重启')
    await vi.advanceTimersByTimeAsync(3000)
    expect(label()).toBe('运行中（模拟）')
    expect(notices.filter(([kind]) => kind === 'error')).toEqual([])
    expect(notices.map(([, text]) => text)).toContain('本地口播服务已重启（模拟演示）')
  })

  it('uninstall asks first; cancelling calls nothing', async () => {
    await open()
    await click('安装模型')
    await vi.advanceTimersByTimeAsync(20_000)
    const confirm = vi.spyOn(ElMessageBox, 'confirm').mockRejectedValueOnce('cancel')
    await click('卸载模型')
    expect(confirm).toHaveBeenCalledWith(
      '卸载会删除本地口播模型和临时素材，下次使用需重新下载约 6GB 资源。',
      '卸载本地模型',
      expect.objectContaining({ confirmButtonText: '卸载模型', cancelButtonText: '取消', type: 'warning' }),
    )
    expect(label()).toBe('未运行')

    confirm.mockResolvedValueOnce('confirm' as never)
    await click('卸载模型')
    expect(notices.at(-1)).toEqual(['success', '模型已卸载（模拟）'])
    expect(label()).toBe('待下载模型')
  })

  it('shows the other plug-ins as coming soon', async () => {
    await open()
    await wrapper!.get('[data-plugin="ps-mvp"]').trigger('click')
    const detail = wrapper!.get('.plugin-detail')
    expect(detail.text()).toContain('PS MVP服务')
    expect(detail.text()).toContain('该插件即将上线，敬请期待。')
    expect(button('安装插件').attributes('disabled')).toBeDefined()
  })
})

// A host answering the local-service commands; `pending` holds a status read open.
function fakeHost(answers: Record<string, (n: number) => unknown>) {
  const counts: Record<string, number> = {}
  window.__QEL_BRIDGE__ = {
    Channel: class {} as never,
    signal: () => {},
    invoke: async (cmd) => {
      counts[cmd] = (counts[cmd] ?? 0) + 1
      const answer = answers[cmd]
      if (!answer) throw new Error(`unexpected ${cmd}`)
      return answer(counts[cmd])
    },
  }
  return counts
}

const STOPPED = { modelsReady: true, port: 8020, runtimeReady: true, dataDir: '/data/live-agent', message: '本地口播服务未运行' }
const RUNNING = { ...STOPPED, managedRunning: true, healthOk: true, running: true, message: '本地口播服务运行中（端口 8020）' }
const logs = (...lines: unknown[]) => () => ({ lines })

describe('inside the desktop shell', () => {
  it('keeps the reported port as the live-agent address', async () => {
    fakeHost({ local_agent_status: () => ({ ...STOPPED, port: 8021 }), local_agent_logs: logs() })
    await open()
    expect(loadAgentConfig().localAgentBase).toBe('http://127.0.0.1:8021')
    expect(JSON.parse(localStorage.getItem(AGENT_CONFIG_KEY)!).localAgentBase).toBe('http://127.0.0.1:8021')
    expect(wrapper!.text()).toContain('安装路径：/data/live-agent')
  })

  it('shows the hint before the first status and never queues a status read behind one that is out', async () => {
    let release!: (value: unknown) => void
    const counts = fakeHost({
      local_agent_status: () => new Promise((resolve) => (release = resolve)),
      local_agent_logs: logs(),
    })
    await open()
    expect(label()).toBe('未知')
    expect(wrapper!.get('.log-runtime-hint').text()).toBe('正在读取本地服务状态...')
    expect(button('安装模型').attributes('disabled')).toBeDefined()
    await click('启动') // its one-second timer keeps asking for the status
    await vi.advanceTimersByTimeAsync(10_000)
    expect(counts.local_agent_status).toBe(1)
    release({ ...STOPPED, bootstrapping: true })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(1000)
    expect(counts.local_agent_status).toBe(2)
  })

  it('after an action reads a status of its own, not one that went out before the action ended', async () => {
    let release!: (value: unknown) => void
    const counts = fakeHost({
      local_agent_status: (n) => (n === 1 ? RUNNING : n === 2 ? new Promise((resolve) => (release = resolve)) : STOPPED),
      local_agent_logs: logs(),
      local_agent_stop: () => '本地口播服务已停止',
    })
    await open()
    expect(label()).toBe('运行中（客户端托管）')
    await click('刷新') // out while the stop runs; the host answered it before stopping
    await click('停止')
    release(RUNNING)
    await flushPromises()
    expect(counts.local_agent_status).toBe(3)
    expect(label()).toBe('未运行')
    expect(button('停止').attributes('disabled')).toBeDefined()
  })

  it('after an action joins a status read that went out while its command ran', async () => {
    let finishRestart!: (value: unknown) => void
    let release!: (value: unknown) => void
    const counts = fakeHost({
      local_agent_status: (n) => (n === 2 ? new Promise((resolve) => (release = resolve)) : RUNNING),
      local_agent_logs: logs(),
      local_agent_restart: () => new Promise((resolve) => (finishRestart = resolve)),
    })
    await open()
    await click('重启')
    await vi.advanceTimersByTimeAsync(1000) // the poll reads the status while restarting
    expect(counts.local_agent_status).toBe(2)
    finishRestart(RUNNING)
    await flushPromises()
    release(RUNNING)
    await flushPromises()
    expect(counts.local_agent_status).toBe(2)
    expect(button('停止').attributes('disabled')).toBeUndefined()
  })

  it('a start whose ready check says not ready fails and turns the flag off', async () => {
    fakeHost({ local_agent_status: (n) => (n === 1 ? STOPPED : RUNNING), local_agent_logs: logs(), local_agent_start: () => RUNNING })
    mockFetch(() => json({ code: 200, data: { ready: false } }))
    await open()
    await click('启动')
    expect(notices).toEqual([['error', '本地服务已启动，但模型或默认素材尚未就绪']])
    expect(button('停止').attributes('disabled')).toBeUndefined()
    expect(label()).toBe('运行中（客户端托管）')
  })

  it('a start that downloads first ends with one success notice once the poll sees the service', async () => {
    const downloading = { ...STOPPED, modelsReady: false, bootstrapping: true, bootstrap: { phase: 'downloading_models', progress: 10 } }
    fakeHost({
      local_agent_status: (n) => (n === 1 ? { ...STOPPED, modelsReady: false } : n < 5 ? downloading : RUNNING),
      local_agent_start: () => downloading,
      local_agent_logs: logs(),
    })
    const fetches = mockFetch(() => json({ code: 200, data: { ready: true } }))
    await open()
    await click('启动')
    expect(notices).toEqual([['info', '正在准备口播本地服务资源，请保持网络畅通…']])
    expect(label()).toBe('准备中')
    await vi.advanceTimersByTimeAsync(5000)
    expect(notices).toEqual([
      ['info', '正在准备口播本地服务资源，请保持网络畅通…'],
      ['success', '本地口播服务已启动'],
    ])
    expect(fetches.map((f) => f.url)).toEqual(['http://127.0.0.1:8020/api/live-agent/ready'])
    expect(button('启动').attributes('disabled')).toBeDefined() // managed now, not the flag
    expect(button('停止').attributes('disabled')).toBeUndefined()
  })

  it('shows command failures as their text, keeps polling, and stops every timer when left', async () => {
    const counts = fakeHost({
      local_agent_status: (n) => {
        if (n === 1) throw ''
        return { ...STOPPED, modelsReady: false, managedRunning: true, bootstrapping: true }
      },
      local_agent_logs: logs('[12:00:00] [ERROR] <b>坏了</b>', 7, 'ok'),
      local_agent_stop: () => {
        throw '停止本地服务失败: 没有权限'
      },
    })
    await open()
    expect(notices).toEqual([['error', '读取本地服务状态失败']])
    const logReads = counts.local_agent_logs
    await vi.advanceTimersByTimeAsync(1000)
    expect(counts.local_agent_logs).toBeGreaterThan(logReads)
    await click('刷新')
    expect(label()).toBe('准备中')
    await vi.advanceTimersByTimeAsync(2000) // bootstrapping: the poll reads the status too
    expect(counts.local_agent_status).toBe(4)
    await click('停止')
    expect(notices.at(-1)).toEqual(['error', '停止本地服务失败: 没有权限'])
    const error = wrapper!.get('.log-line-error')
    expect(error.text()).toBe('[12:00:00] [ERROR] <b>坏了</b>')
    expect(error.find('b').exists()).toBe(false)
    expect(wrapper!.findAll('.log-line')).toHaveLength(2)

    const before = { ...counts }
    wrapper!.unmount()
    wrapper = undefined
    await vi.advanceTimersByTimeAsync(10_000)
    expect(counts).toEqual(before)
  })

  it('leaves the log as it is while the same lines come back', async () => {
    fakeHost({ local_agent_status: () => STOPPED, local_agent_logs: logs('line 0', 'line 1') })
    await open()
    const body = wrapper!.get('.log-body').element as HTMLElement
    const changes: MutationRecord[] = []
    new MutationObserver((records) => changes.push(...records)).observe(body, { childList: true, subtree: true, characterData: true })
    body.scrollTop = 40
    await vi.advanceTimersByTimeAsync(5000)
    expect(changes).toEqual([])
    expect(body.scrollTop).toBe(40)
    expect(body.textContent).toContain('line 1')
  })

  it('polls less often while nothing changes, every second again after a change, not at all while hidden', async () => {
    let tail = ['line 0']
    const counts = fakeHost({ local_agent_status: () => STOPPED, local_agent_logs: () => ({ lines: tail }) })
    await open()
    const reads = () => counts.local_agent_logs
    const readsIn = async (ms: number) => {
      const before = reads()
      await vi.advanceTimersByTimeAsync(ms)
      return reads() - before
    }
    // the spacing doubles from one second up to five: 1, 2, 4, 5, 5 …
    expect(await readsIn(1000)).toBe(1)
    expect(await readsIn(2000)).toBe(1)
    expect(await readsIn(4000)).toBe(1)
    expect(await readsIn(4999)).toBe(0)
    expect(await readsIn(1)).toBe(1)
    expect(await readsIn(10_000)).toBe(2)
    tail = ['line 0', 'line 1']
    await vi.advanceTimersByTimeAsync(5000)
    expect(wrapper!.text()).toContain('line 1')
    expect(await readsIn(1000)).toBe(1)

    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true)
    document.dispatchEvent(new Event('visibilitychange'))
    expect(await readsIn(30_000)).toBe(0)
    hidden.mockReturnValue(false)
    const before = { ...counts }
    document.dispatchEvent(new Event('visibilitychange'))
    await flushPromises()
    expect(counts.local_agent_logs).toBeGreaterThan(before.local_agent_logs)
    expect(counts.local_agent_status).toBe(before.local_agent_status + 1)
    // and the spacing starts over
    expect(await readsIn(1999)).toBe(0)
    expect(await readsIn(1)).toBe(1)
    hidden.mockRestore()
  })

  it('an action brings a quiet poll back to every second', async () => {
    let finish!: (value: unknown) => void
    const counts = fakeHost({
      local_agent_status: () => RUNNING,
      local_agent_logs: logs('line 0'),
      local_agent_restart: () => new Promise((resolve) => (finish = resolve)),
    })
    await open()
    await vi.advanceTimersByTimeAsync(20_000) // quiet: every five seconds by now
    await click('重启')
    const before = { ...counts }
    await vi.advanceTimersByTimeAsync(3000)
    expect(counts.local_agent_logs - before.local_agent_logs).toBe(3)
    expect(counts.local_agent_status - before.local_agent_status).toBe(3)
    finish(RUNNING)
    await flushPromises()
  })

  it('stops sticking to the end while the member reads back, for 15 seconds', async () => {
    let n = 0
    fakeHost({ local_agent_status: () => STOPPED, local_agent_logs: () => ({ lines: Array.from({ length: ++n }, (_, i) => `line ${i}`) }) })
    await open()
    const body = wrapper!.get('.log-body').element as HTMLElement
    Object.defineProperty(body, 'scrollHeight', { configurable: true, get: () => 1000 })
    Object.defineProperty(body, 'clientHeight', { configurable: true, get: () => 200 })

    body.scrollTop = 300
    await wrapper!.get('.log-body').trigger('scroll')
    await vi.advanceTimersByTimeAsync(5000)
    expect(body.scrollTop).toBe(300)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(body.scrollTop).toBe(1000)
  })
})
