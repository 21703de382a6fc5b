// The preview mock: a simulated local service, so that the local service panel's
// whole flow (download, start, logs, stop) runs in a plain browser.
import type { LocalAgentStatus, LogsResult } from './status'

type Phase = 'idle' | 'bootstrapping' | 'downloading' | 'starting' | 'running'

interface MockState {
  phase: Phase
  progress: number
  message: string
  currentFile: string
  error: string
  managedRunning: boolean
  bootstrapping: boolean
  modelsReady: boolean
  lines: string[]
}

// Weights add up to 100; the simulated download stops at 99 until the last check.
export const MOCK_MODEL_FILES: readonly (readonly [string, number])[] = [
  ['pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml', 8],
  ['pretrained_models/CosyVoice-300M-SFT/llm.pt', 22],
  ['pretrained_models/CosyVoice-300M-SFT/flow.pt', 18],
  ['pretrained_models/CosyVoice-300M-SFT/hift.pt', 12],
  ['Wav2Lip/checkpoints/wav2lip_gan.pth', 20],
  ['Wav2Lip/face_detection/detection/sfd/s3fd.pth', 10],
  ['assets/default_face.jpg', 5],
  ['runtime/bootstrap.done', 5],
]

const MAX_LINES = 200
const MOCK_PORT = 8020
const MOCK_PID = 42420
export const MOCK_NOTHING_RUNNING = '当前没有由客户端启动的本地服务'

let state: MockState
const timers = new Set<ReturnType<typeof setTimeout>>()

function clock(): string {
  const now = new Date()
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
}

function log(text: string): void {
  state.lines.push(`[${clock()}] [INFO] ${text}`)
  if (state.lines.length > MAX_LINES) state.lines.splice(0, state.lines.length - MAX_LINES)
}

function later(ms: number, step: () => void): void {
  const id = setTimeout(() => {
    timers.delete(id)
    step()
  }, ms)
  timers.add(id)
}

function cancelTimers(): void {
  for (const id of timers) clearTimeout(id)
  timers.clear()
}

// Back to the page's first look (also what tests start from).
export function resetMockLocalAgent(): void {
  cancelTimers()
  state = {
    phase: 'idle',
    progress: 0,
    message: '浏览器预览 · 点击「启动本地服务」体验模拟流程',
    currentFile: '',
    error: '',
    managedRunning: false,
    bootstrapping: false,
    modelsReady: false,
    lines: [],
  }
  log('浏览器预览模式：启动、模型下载与日志均为模拟演示')
  log('真实口播制作请使用 QELAI 桌面客户端')
}
resetMockLocalAgent()

function bootstrapPhase(): string {
  if (state.phase === 'downloading') return 'downloading_models'
  if (state.phase === 'running' || state.modelsReady) return 'ready'
  if (state.phase === 'starting') return 'starting'
  if (state.phase === 'bootstrapping') return 'downloading_models'
  return ''
}

// Bringing the service up counts as bootstrapping too, as it does in the host's
// background task: otherwise the panel would take the 1.2-second start-up for
// a start that failed.
function isBootstrapping(): boolean {
  return state.bootstrapping || state.phase === 'bootstrapping' || state.phase === 'downloading' || state.phase === 'starting'
}

export function getMockLocalAgentStatus(): LocalAgentStatus {
  const healthOk = state.phase === 'running'
  return {
    running: healthOk || state.managedRunning,
    managedRunning: state.managedRunning,
    bootstrapping: isBootstrapping(),
    port: MOCK_PORT,
    root: '/preview/mock/ai-live-client',
    dataDir: '~/Library/Application Support/qel-desktop/live-agent-preview',
    python: '/preview/mock/python3.11',
    bundled: true,
    pid: state.managedRunning ? MOCK_PID : null,
    healthOk,
    modelsReady: state.modelsReady,
    runtimeReady: true,
    runtimeDownloadUrl: '',
    runtimePackageFile: '',
    runtimeDownloadOnLaunch: false,
    message: state.message,
    bootstrap: {
      phase: bootstrapPhase(),
      progress: state.progress,
      message: state.message,
      currentFile: state.currentFile,
      error: state.error,
      modelsReady: state.modelsReady,
    },
  }
}

function bringUp(): void {
  later(1200, () => {
    log(`live-agent 进程已启动，监听端口 ${MOCK_PORT}`)
    log(`[service] Started server process [${MOCK_PID}]`)
    log(`[service] Uvicorn running on http://127.0.0.1:${MOCK_PORT}`)
    Object.assign(state, {
      phase: 'running',
      managedRunning: true,
      bootstrapping: false,
      message: `本地口播服务运行中（模拟 · 端口 ${MOCK_PORT}）`,
    })
    heartbeat()
  })
}

function heartbeat(): void {
  if (state.phase !== 'running') return
  log('[service] GET /api/live-agent/health 200 OK')
  later(4500, () => {
    if (state.phase !== 'running') return
    log('[service] GET /api/live-agent/info 200 OK')
    heartbeat()
  })
}

function download(startAfterwards: boolean): void {
  let index = 0
  let target = 0
  const nextFile = () => {
    if (state.phase !== 'downloading') return
    if (index >= MOCK_MODEL_FILES.length) return finish()
    const [file, weight] = MOCK_MODEL_FILES[index]
    target = Math.min(99, target + weight)
    state.currentFile = file
    state.message = `正在下载 ${file}`
    log(`正在下载 ${file} (${file})`)
    const tick = () => {
      if (state.phase !== 'downloading') return
      state.progress = Math.min(target, state.progress + 2)
      if (state.progress < target) return later(280, tick)
      log(`下载完成 ${file}`)
      index++
      later(120, nextFile)
    }
    later(280, tick)
  }
  const finish = () => {
    Object.assign(state, { modelsReady: true, progress: 100, currentFile: '' })
    log('模型下载完成，校验通过')
    if (!startAfterwards) {
      Object.assign(state, { phase: 'idle', bootstrapping: false, managedRunning: false, message: '本地口播模型已安装（模拟）' })
      return
    }
    Object.assign(state, { phase: 'starting', message: '模型下载完成，正在启动 live-agent…' })
    bringUp()
  }
  nextFile()
}

function beginDownload(startAfterwards: boolean): void {
  later(800, () => {
    state.phase = 'downloading'
    state.message = '开始下载口播模型资源（模拟约 5GB，加速演示）…'
    log('开始下载口播模型（约 5GB），请保持网络畅通')
    download(startAfterwards)
  })
}

function enterBootstrapping(message: string): void {
  cancelTimers()
  Object.assign(state, {
    phase: 'bootstrapping',
    bootstrapping: true,
    managedRunning: false,
    progress: 0,
    error: '',
    currentFile: '',
    message,
  })
}

export function startMockLocalAgent(): LocalAgentStatus {
  if (state.phase === 'running' || state.managedRunning || isBootstrapping()) return getMockLocalAgentStatus()
  if (state.modelsReady) {
    cancelTimers()
    Object.assign(state, {
      phase: 'starting',
      bootstrapping: false,
      managedRunning: false,
      progress: 100,
      error: '',
      currentFile: '',
      message: '模型已安装，正在启动 live-agent…',
    })
    log('用户请求启动本地口播服务（模拟）')
    bringUp()
    return getMockLocalAgentStatus()
  }
  enterBootstrapping('正在准备下载环境…')
  state.modelsReady = false
  log('用户请求启动本地口播服务（模拟）')
  log('检测到模型未就绪，将先下载模型再启动服务')
  beginDownload(true)
  return getMockLocalAgentStatus()
}

export function installMockLocalAgent(): LocalAgentStatus {
  if (state.modelsReady && !isBootstrapping()) {
    log('模型已安装，无需重复下载（模拟）')
  } else if (!isBootstrapping()) {
    enterBootstrapping('正在安装本地口播模型…')
    log('用户请求安装本地口播模型（模拟）')
    beginDownload(false)
  }
  return getMockLocalAgentStatus()
}

export function stopMockLocalAgent(): string {
  cancelTimers()
  if (state.phase === 'idle' && !state.managedRunning) throw new Error(MOCK_NOTHING_RUNNING)
  log('本地口播服务已停止')
  Object.assign(state, {
    phase: 'idle',
    bootstrapping: false,
    managedRunning: false,
    progress: 0,
    currentFile: '',
    message: '本地口播服务未运行（模拟）',
  })
  return '本地口播服务已停止（模拟）'
}

export function restartMockLocalAgent(): LocalAgentStatus {
  if (state.phase === 'running' || state.managedRunning) stopMockLocalAgent()
  return startMockLocalAgent()
}

export function uninstallMockLocalAgent(): LocalAgentStatus {
  cancelTimers()
  Object.assign(state, {
    phase: 'idle',
    bootstrapping: false,
    managedRunning: false,
    modelsReady: false,
    progress: 0,
    currentFile: '',
    error: '',
    message: '本地口播模型未安装（模拟）',
  })
  log('本地口播模型已卸载（模拟）')
  return getMockLocalAgentStatus()
}

export function getMockLocalAgentLogs(): LogsResult {
  return { lines: [...state.lines] }
}
