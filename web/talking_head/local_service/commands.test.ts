import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  getLocalAgentLogs,
  getLocalAgentStatus,
  installLocalAgent,
  isPreviewMode,
  restartLocalAgent,
  startLocalAgent,
  stopLocalAgent,
  uninstallLocalAgent,
} from './commands'
import { resetMockLocalAgent } from './previewMock'

function fakeBridge(answer: (cmd: string) => unknown) {
  const calls: [string, unknown][] = []
  window.__QEL_BRIDGE__ = {
    Channel: class {} as never,
    signal: () => {},
    invoke: async (cmd, args) => {
      calls.push([cmd, args])
      return answer(cmd)
    },
  }
  return calls
}

afterEach(() => {
  delete window.__QEL_BRIDGE__
})

describe('inside the desktop shell', () => {
  it('invokes each native command without arguments', async () => {
    const calls = fakeBridge((cmd) => (cmd === 'local_agent_stop' ? '已停止' : cmd === 'local_agent_logs' ? { lines: ['a'] } : {}))
    expect(isPreviewMode()).toBe(false)
    await getLocalAgentStatus()
    await installLocalAgent()
    await uninstallLocalAgent()
    await startLocalAgent()
    await expect(stopLocalAgent()).resolves.toBe('已停止')
    await restartLocalAgent()
    await expect(getLocalAgentLogs()).resolves.toEqual({ lines: ['a'] })
    expect(calls).toEqual(
      ['status', 'install', 'uninstall', 'start', 'stop', 'restart', 'logs'].map((op) => [`local_agent_${op}`, {}]),
    )
  })

  it('hands on the host rejection text, and a plain text result from an action', async () => {
    fakeBridge((cmd) => {
      if (cmd === 'local_agent_start') throw '未找到 live-agent 代码目录'
      return '模型安装任务已开始'
    })
    await expect(startLocalAgent()).rejects.toThrow('未找到 live-agent 代码目录')
    await expect(installLocalAgent()).resolves.toBe('模型安装任务已开始')
  })

  it('reads a status with missing or wrongly typed fields as empty, and keeps only text log lines', async () => {
    fakeBridge((cmd) =>
      cmd === 'local_agent_logs'
        ? { lines: ['ok', 3, null, '<b>x</b>'] }
        : { managedRunning: 'yes', healthOk: 1, port: '8021@evil', message: 7, bootstrap: { progress: '50', phase: null } },
    )
    const status = await getLocalAgentStatus()
    expect(status).toMatchObject({ managedRunning: false, healthOk: false, port: null, message: '', dataDir: '' })
    expect(status.bootstrap).toEqual({ phase: '', progress: null, message: '', currentFile: '', error: '', modelsReady: false })
    await expect(getLocalAgentLogs()).resolves.toEqual({ lines: ['ok', '<b>x</b>'] })
  })
})

describe('in preview mode', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    resetMockLocalAgent()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('answers from the mock, its stop failure as a rejection', async () => {
    expect(isPreviewMode()).toBe(true)
    await expect(getLocalAgentStatus()).resolves.toMatchObject({ port: 8020, root: '/preview/mock/ai-live-client' })
    await expect(stopLocalAgent()).rejects.toThrow('当前没有由客户端启动的本地服务')
    await expect(startLocalAgent()).resolves.toMatchObject({ bootstrapping: true })
    expect((await getLocalAgentLogs()).lines.length).toBeGreaterThan(2)
  })
})
