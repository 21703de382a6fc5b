import { describe, expect, it } from 'vitest'
import { normalizeStatus } from './status'
import { enabledButtons, logHint, logLineClass, progressBlock, stateLabel, stripControls, type ActionFlags } from './serviceView'

const idle: ActionFlags = { installing: false, uninstalling: false, starting: false, stopping: false, restarting: false }

function view(status: Record<string, unknown> | null, flags: Partial<ActionFlags> = {}, preview = false) {
  return { status: status && normalizeStatus(status), flags: { ...idle, ...flags }, preview }
}

const stopped = { modelsReady: true }
const running = { managedRunning: true, healthOk: true, modelsReady: true, message: '本地口播服务运行中（端口 8020）' }
const foreign = { healthOk: true, modelsReady: true }
const downloading = {
  bootstrapping: true,
  message: '正在下载模型',
  bootstrap: { phase: 'downloading_models', progress: 37.5, currentFile: 'llm.pt', message: '下载 llm.pt' },
}
const launching = { bootstrapping: true, modelsReady: true, bootstrap: { phase: 'ready', progress: 100, message: '' } }

type Buttons = ReturnType<typeof enabledButtons>
const on = (...names: (keyof Buttons)[]) =>
  Object.fromEntries((['install', 'uninstall', 'start', 'stop', 'restart', 'refresh'] as const).map((n) => [n, n === 'refresh' || names.includes(n)]))

describe('panel derived values', () => {
  it.each([
    // name, view, label, tag, enabled buttons
    ['before the first status', view(null), '未知', 'info', on('start')],
    ['models missing', view({}), '待下载模型', 'info', on('install', 'start')],
    ['models ready, not running', view(stopped), '未运行', 'info', on('uninstall', 'start')],
    ['running, started here', view(running), '运行中（客户端托管）', 'success', on('stop', 'restart')],
    ['running in preview', view(running, {}, true), '运行中（模拟）', 'success', on('stop', 'restart')],
    ['managed, health not yet', view({ managedRunning: true, modelsReady: true }), '启动中', 'info', on('stop', 'restart')],
    ['port held by another live-agent', view(foreign), '端口已占用', 'warning', on('start')],
    ['downloading', view(downloading), '准备中', 'warning', on()],
    ['models done, service coming up', view(launching), '启动中', 'warning', on()],
    ['start flag on, models missing', view({}, { starting: true }), '准备中', 'warning', on()],
    ['stopping', view(running, { stopping: true }), '运行中（客户端托管）', 'success', on()],
  ])('%s', (_, input, label, tag, buttons) => {
    expect(stateLabel(input)).toEqual({ label, tag })
    expect(enabledButtons(input)).toEqual(buttons)
  })

  it.each([
    ['nothing under way', view(stopped), { shown: false, percent: 0 }],
    ['downloading', view(downloading), { shown: true, percent: 37.5, caption: '模型下载进度 38%', text: '正在下载：llm.pt' }],
    ['progress out of range', view({ ...downloading, bootstrap: { phase: 'downloading_models', progress: 140 } }), { percent: 100 }],
    ['progress not a number', view({ bootstrapping: true, bootstrap: { progress: '50' } }), { percent: 5, text: '正在准备本地服务…' }],
    ['start pressed, nothing read yet', view(null, { starting: true }), { shown: true, percent: 5, text: '正在准备下载环境…' }],
    ['models done, service coming up', view(launching), { percent: 100, caption: '服务启动 100%', text: '模型已就绪，正在启动 live-agent 服务…' }],
    ['leftover ready phase', view({ bootstrap: { phase: 'ready', message: '模型已就绪' } }), { shown: true, percent: 100, caption: '模型下载进度 100%', text: '模型已就绪' }],
  ])('progress block: %s', (_, input, block) => {
    expect(progressBlock(input)).toMatchObject(block)
  })

  it.each([
    ['before the first status, desktop', view(null), '正在读取本地服务状态...', 'info'],
    ['before the first status, preview', view(null, {}, true), '浏览器预览 · 模拟演示', 'info'],
    ['download error', view({ message: '下载失败', bootstrap: { error: 'HTTP 404' } }), '下载失败', 'error'],
    ['downloading', view(downloading), '正在下载模型', 'warning'],
    ['running', view(running), '本地口播服务运行中（端口 8020）', 'success'],
    ['foreign service', view(foreign), '', 'warning'],
    ['models missing', view({ message: '首次使用需下载口播模型' }), '首次使用需下载口播模型', 'warning'],
    ['models ready, nothing runs', view(stopped), '', 'error'],
  ])('log hint: %s', (_, input, text, tone) => {
    expect(logHint(input)).toEqual({ text, className: `log-runtime-hint log-runtime-hint-${tone}` })
  })

  it.each([
    ['[12:00:00] [ERROR] 启动失败', 'error'],
    ['[12:00:00] [download-err] timeout', 'error'],
    ['Traceback (most recent call last):', 'error'],
    ['ValueError: bad EXCEPTION', 'error'],
    ['[service] GET /api/live-agent/health 500 Internal Server Error', 'error'],
    ['[12:00:00] [INFO] 正在下载 llm.pt', 'progress'],
    ['progress 45%', 'progress'],
    ['[service] POST /api/live-agent/voice/synthesize', 'request'],
    ['收到请求', 'request'],
    ['[12:00:00] [INFO] live-agent 进程已启动', ''],
    ['<img src=x onerror=alert(1)>', 'error'],
  ])('log line %j', (line, kind) => {
    expect(logLineClass(line)).toBe(kind ? `log-line log-line-${kind}` : 'log-line')
  })
})

describe('log line control sequences', () => {
  it.each([
    ['colour and bold', '\x1b[35m\x1b[1mOPTIONS\x1b[0m /health', 'OPTIONS /health'],
    ['parameters and private mode', '\x1b[38;5;208mwarm\x1b[?25l', 'warm'],
    ['C1 CSI byte', '\x9b31mred', 'red'],
    ['OSC title ended by BEL', '\x1b]0;live-agent\x07ready', 'ready'],
    ['OSC link ended by ST', '\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\', 'link'],
    ['two-byte escape', '\x1b(Bplain\x1bc', 'plain'],
    ['carriage return, backspace, DEL, bell', 'a\rb\bc\x7fd\x07', 'abcd'],
    ['tab kept', 'key\tvalue', 'key\tvalue'],
    ['Chinese text untouched', '[INFO] 下载 llm.pt 37%', '[INFO] 下载 llm.pt 37%'],
    ['lone ESC at the end', 'end\x1b', 'end'],
  ])('%s', (_name, raw, shown) => {
    expect(stripControls(raw)).toBe(shown)
  })
})
