// What the local service panel shows, derived from the last status read and the
// action flags. Pure, so that the rules read as one table in the tests.
import type { LocalAgentStatus } from './status'

export interface ActionFlags {
  installing: boolean
  uninstalling: boolean
  starting: boolean
  stopping: boolean
  restarting: boolean
}

export interface ViewInput {
  status: LocalAgentStatus | null
  flags: ActionFlags
  preview: boolean
}

export type TagType = 'info' | 'warning' | 'success' | 'danger'

export function isBusy(flags: ActionFlags): boolean {
  return flags.installing || flags.uninstalling || flags.starting || flags.stopping || flags.restarting
}

export function enabledButtons({ status, flags }: ViewInput) {
  const busy = isBusy(flags)
  const bootstrapping = Boolean(status?.bootstrapping)
  const managed = Boolean(status?.managedRunning)
  const serving = managed || Boolean(status?.healthOk)
  const modelsReady = Boolean(status?.modelsReady)
  return {
    install: status !== null && !busy && !bootstrapping && !modelsReady && !serving,
    uninstall: !busy && !bootstrapping && modelsReady && !serving,
    start: !busy && !bootstrapping && !managed,
    stop: !busy && managed,
    restart: !busy && managed,
    refresh: true,
  }
}

export function stateLabel({ status, flags, preview }: ViewInput): { label: string; tag: TagType } {
  if (!status) return { label: '未知', tag: 'info' }
  if (status.bootstrapping || flags.starting) {
    const launching = status.bootstrap.phase === 'ready' || status.modelsReady
    return { label: launching ? '启动中' : '准备中', tag: 'warning' }
  }
  if (status.managedRunning && status.healthOk) {
    return { label: preview ? '运行中（模拟）' : '运行中（客户端托管）', tag: 'success' }
  }
  if (status.managedRunning) return { label: '启动中', tag: 'info' }
  if (status.healthOk) return { label: '端口已占用', tag: 'warning' }
  return { label: status.modelsReady ? '未运行' : '待下载模型', tag: 'info' }
}

const PROGRESS_PHASES = ['downloading_models', 'ready', 'starting']

export function progressBlock({ status, flags }: ViewInput) {
  const phase = status?.bootstrap.phase ?? ''
  const bootstrapping = Boolean(status?.bootstrapping)
  const modelsReady = Boolean(status?.modelsReady)
  const shown = flags.starting || bootstrapping || PROGRESS_PHASES.includes(phase)

  let percent = 0
  const progress = status?.bootstrap.progress
  if (phase === 'ready' || phase === 'starting' || (modelsReady && bootstrapping)) percent = 100
  else if (typeof progress === 'number') percent = Math.min(100, Math.max(0, progress))
  else if (flags.starting || bootstrapping) percent = 5

  const caption = `${percent === 100 && bootstrapping ? '服务启动' : '模型下载进度'} ${Math.round(percent)}%`

  const bootstrap = status?.bootstrap
  let text: string
  if (bootstrapping && (phase === 'ready' || modelsReady)) text = bootstrap?.message || '模型已就绪，正在启动 live-agent 服务…'
  else if (bootstrap?.currentFile) text = `正在下载：${bootstrap.currentFile}`
  else if (bootstrap?.message) text = bootstrap.message
  else if (flags.starting) text = '正在准备下载环境…'
  else text = '正在准备本地服务…'

  return { shown, percent, caption, text }
}

export function logHint({ status, flags, preview }: ViewInput): { text: string; className: string } {
  let text = ''
  if (status?.message) text = status.message
  else if (preview) text = '浏览器预览 · 模拟演示'
  else if (!status) text = '正在读取本地服务状态...'

  let tone: string
  if (!status) tone = 'info'
  else if (status.bootstrap.error) tone = 'error'
  else if (status.bootstrapping || flags.starting) tone = 'warning'
  else if (status.managedRunning && status.healthOk) tone = 'success'
  else if (status.healthOk || !status.modelsReady) tone = 'warning'
  else tone = 'error'

  return { text, className: `log-runtime-hint log-runtime-hint-${tone}` }
}

// Service output carries terminal colours and cursor moves; shown raw they become boxes.
// CSI (ESC [ … final), OSC (ESC ] … BEL or ESC \), other two-byte ESC sequences, then stray C0
// controls and DEL except tab. The C1 CSI byte (0x9b) counts as ESC [.
const CONTROL_SEQUENCE =
  /(?:\x1b\[|\x9b)[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[ -/]*[0-~]?|[\x00-\x08\x0a-\x1f\x7f]/g

export function stripControls(line: string): string {
  return line.replace(CONTROL_SEQUENCE, '')
}

const ERROR_LINE = /\[(ERROR|download-err)\]|失败|error|traceback|exception/i
const PROGRESS_LINE = /下载|download|progress|%/
const REQUEST_LINE = /\[service\]|请求|GET |POST /

export function logLineClass(line: string): string {
  if (ERROR_LINE.test(line)) return 'log-line log-line-error'
  if (PROGRESS_LINE.test(line)) return 'log-line log-line-progress'
  if (REQUEST_LINE.test(line)) return 'log-line log-line-request'
  return 'log-line'
}
