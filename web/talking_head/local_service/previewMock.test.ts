import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  getMockLocalAgentLogs,
  getMockLocalAgentStatus,
  installMockLocalAgent,
  MOCK_MODEL_FILES,
  resetMockLocalAgent,
  restartMockLocalAgent,
  startMockLocalAgent,
  stopMockLocalAgent,
  uninstallMockLocalAgent,
} from './previewMock'

const texts = () => getMockLocalAgentLogs().lines.map((line) => line.replace(/^\[\d\d:\d\d:\d\d\] \[INFO\] /, ''))

// Steps the simulated download until it ends, noting what each step showed.
async function followDownload() {
  const seen: { file: string; progress: number }[] = []
  for (let i = 0; i < 1000 && getMockLocalAgentStatus().bootstrap.phase === 'downloading_models'; i++) {
    const { bootstrap } = getMockLocalAgentStatus()
    seen.push({ file: bootstrap.currentFile, progress: bootstrap.progress ?? -1 })
    await vi.advanceTimersByTimeAsync(40)
  }
  return seen
}

beforeEach(() => {
  vi.useFakeTimers()
  resetMockLocalAgent()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('preview mock', () => {
  it('starts with two log lines in the time-stamped form and nothing running', () => {
    expect(getMockLocalAgentLogs().lines).toHaveLength(2)
    for (const line of getMockLocalAgentLogs().lines) expect(line).toMatch(/^\[\d\d:\d\d:\d\d\] \[INFO\] \S/)
    expect(texts()[0]).toBe('浏览器预览模式：启动、模型下载与日志均为模拟演示')
    const status = getMockLocalAgentStatus()
    expect(status).toMatchObject({
      running: false,
      managedRunning: false,
      bootstrapping: false,
      healthOk: false,
      modelsReady: false,
      pid: null,
      port: 8020,
      message: '浏览器预览 · 点击「启动本地服务」体验模拟流程',
    })
    expect(status.bootstrap.phase).toBe('')
  })

  it('start with models missing downloads the eight files to 99, then 100, then runs with a heartbeat', async () => {
    const first = startMockLocalAgent()
    expect(first).toMatchObject({ bootstrapping: true, message: '正在准备下载环境…' })
    expect(first.bootstrap).toMatchObject({ phase: 'downloading_models', progress: 0 })
    expect(texts().slice(2)).toEqual(['用户请求启动本地口播服务（模拟）', '检测到模型未就绪，将先下载模型再启动服务'])

    await vi.advanceTimersByTimeAsync(800)
    expect(texts()).toContain('开始下载口播模型（约 5GB），请保持网络畅通')
    const seen = await followDownload()

    const files = [...new Set(seen.map((s) => s.file))]
    expect(files).toEqual(MOCK_MODEL_FILES.map(([file]) => file))
    const progress = seen.map((s) => s.progress)
    expect(progress).toEqual([...progress].sort((a, b) => a - b))
    expect(Math.max(...progress)).toBe(99)
    const [file] = MOCK_MODEL_FILES[1]
    expect(texts()).toContain(`正在下载 ${file} (${file})`)
    expect(texts()).toContain(`下载完成 ${file}`)

    // download done: 100 while the service comes up (still counting as bootstrapping)
    expect(getMockLocalAgentStatus()).toMatchObject({
      modelsReady: true,
      bootstrapping: true,
      healthOk: false,
      message: '模型下载完成，正在启动 live-agent…',
      bootstrap: { phase: 'ready', progress: 100, currentFile: '' },
    })
    expect(texts()).toContain('模型下载完成，校验通过')

    await vi.advanceTimersByTimeAsync(1200)
    expect(getMockLocalAgentStatus()).toMatchObject({
      running: true,
      managedRunning: true,
      healthOk: true,
      bootstrapping: false,
      pid: 42420,
      message: '本地口播服务运行中（模拟 · 端口 8020）',
    })
    expect(texts().slice(-4)).toEqual([
      'live-agent 进程已启动，监听端口 8020',
      '[service] Started server process [42420]',
      '[service] Uvicorn running on http://127.0.0.1:8020',
      '[service] GET /api/live-agent/health 200 OK',
    ])
    await vi.advanceTimersByTimeAsync(4500)
    expect(texts().slice(-2)).toEqual(['[service] GET /api/live-agent/info 200 OK', '[service] GET /api/live-agent/health 200 OK'])
  })

  it('stop ends the service and keeps the models; a second stop fails with its text', async () => {
    startMockLocalAgent()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(getMockLocalAgentStatus().healthOk).toBe(true)

    expect(stopMockLocalAgent()).toBe('本地口播服务已停止（模拟）')
    expect(getMockLocalAgentStatus()).toMatchObject({
      managedRunning: false,
      healthOk: false,
      modelsReady: true,
      message: '本地口播服务未运行（模拟）',
    })
    const lines = getMockLocalAgentLogs().lines.length
    await vi.advanceTimersByTimeAsync(10_000)
    expect(getMockLocalAgentLogs().lines).toHaveLength(lines) // the heartbeat is gone
    expect(() => stopMockLocalAgent()).toThrow('当前没有由客户端启动的本地服务')
  })

  it('start and restart with models ready skip the download', async () => {
    installMockLocalAgent()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(getMockLocalAgentStatus()).toMatchObject({ modelsReady: true, bootstrapping: false, message: '本地口播模型已安装（模拟）' })

    expect(startMockLocalAgent()).toMatchObject({ message: '模型已安装，正在启动 live-agent…', bootstrapping: true })
    await vi.advanceTimersByTimeAsync(1200)
    expect(getMockLocalAgentStatus().healthOk).toBe(true)

    const restarted = restartMockLocalAgent()
    expect(restarted).toMatchObject({ managedRunning: false, healthOk: false, bootstrapping: true })
    expect(texts()).toContain('本地口播服务已停止')
    await vi.advanceTimersByTimeAsync(1200)
    expect(getMockLocalAgentStatus().healthOk).toBe(true)
  })

  it('install with models ready only logs; install while downloading starts nothing new', async () => {
    installMockLocalAgent()
    await vi.advanceTimersByTimeAsync(5000)
    const during = getMockLocalAgentStatus().bootstrap.progress
    installMockLocalAgent()
    expect(getMockLocalAgentStatus().bootstrap.progress).toBe(during)
    await vi.advanceTimersByTimeAsync(30_000)

    const before = texts()
    const status = installMockLocalAgent()
    expect(status.modelsReady).toBe(true)
    expect(texts()).toEqual([...before, '模型已安装，无需重复下载（模拟）'])
  })

  it('uninstall clears the models and whatever runs', async () => {
    startMockLocalAgent()
    await vi.advanceTimersByTimeAsync(30_000)
    const status = uninstallMockLocalAgent()
    expect(status).toMatchObject({
      modelsReady: false,
      managedRunning: false,
      healthOk: false,
      message: '本地口播模型未安装（模拟）',
      bootstrap: { phase: '', progress: 0 },
    })
    expect(texts().at(-1)).toBe('本地口播模型已卸载（模拟）')
  })

  it('keeps the last 200 log lines', () => {
    for (let i = 0; i < 250; i++) installMockLocalAgent() && uninstallMockLocalAgent()
    const lines = getMockLocalAgentLogs().lines
    expect(lines).toHaveLength(200)
    expect(lines.at(-1)).toContain('本地口播模型已卸载（模拟）')
  })
})
