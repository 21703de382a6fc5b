// The local service panel's state and actions. The settings page owns one
// (context.ts) and the panel uses it; every timer ends with its owner.
import { computed, getCurrentInstance, nextTick, onBeforeUnmount, reactive, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import 'element-plus/es/components/message-box/style/css'
import { loadAgentConfig, saveAgentConfig } from '@/core/session'
import { isRecord } from '@/core/record'
import { readyCheck } from '../live_agent/api'
import {
  getLocalAgentLogs,
  getLocalAgentStatus,
  installLocalAgent,
  isPreviewMode,
  restartLocalAgent,
  startLocalAgent,
  stopLocalAgent,
  uninstallLocalAgent,
  type ActionResult,
} from './commands'
import type { LocalAgentStatus } from './status'
import { injectLocalService } from './context'
import { enabledButtons, logHint, progressBlock, stateLabel, stripControls, type ActionFlags } from './serviceView'

export const POLL_MS = 1000
export const PREVIEW_POLL_MS = 800
// While nothing changes the poll doubles its spacing up to this; any change, action or
// start-up brings it back to every second. A hidden page polls not at all.
export const QUIET_POLL_MS = 5000
const START_STATUS_MS = 1000
// A start that first downloads models reports its end through the start watch;
// the flag gives up after this long.
const START_GIVE_UP_MS = 1_800_000
const STICK_REARM_MS = 15_000
const NEAR_END_PX = 8

export const NOT_READY_TEXT = '本地服务已启动，但模型或默认素材尚未就绪'

export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'string' && error) return error
  return fallback
}

export function createLocalService() {
  const preview = isPreviewMode()
  const status = ref<LocalAgentStatus | null>(null)
  const flags = reactive<ActionFlags>({ installing: false, uninstalling: false, starting: false, stopping: false, restarting: false })
  const statusLoading = ref(false)
  const logsLoading = ref(false)
  const lines = ref<string[]>([])
  const logBody = ref<HTMLElement | null>(null)
  let stickToBottom = true

  const basePollMs = preview ? PREVIEW_POLL_MS : POLL_MS
  let polling = false
  let pollTimer: ReturnType<typeof setTimeout> | undefined
  let pollDelay = basePollMs
  let startStatusTimer: ReturnType<typeof setInterval> | undefined
  let startGiveUpTimer: ReturnType<typeof setTimeout> | undefined
  let rearmTimer: ReturnType<typeof setTimeout> | undefined
  // While the start action decides its own outcome, the watch stays out of it.
  let startDeciding = false
  // A start can outlive the page (the host answers once the service is up).
  let disposed = false
  // A status read costs the host interpreter probes and the bridge runs one
  // command at a time, in order: a read that is out is joined, never queued
  // behind. Except after an action by a read that went out before the action's
  // command, which the host answered with the state before the action: the
  // action's own read waits for it and sends a new one.
  let statusRead: Promise<void> | null = null
  let readBeforeAction: Promise<void> | null = null
  let freshRead: Promise<void> | null = null
  let logsRead: Promise<boolean> | null = null

  const view = computed(() => ({ status: status.value, flags, preview }))
  const buttons = computed(() => enabledButtons(view.value))
  const state = computed(() => stateLabel(view.value))
  const progress = computed(() => progressBlock(view.value))
  const hint = computed(() => logHint(view.value))
  // while this holds the poll reads the status too, every second
  const changing = computed(() => !!(status.value?.bootstrapping || flags.installing || flags.starting || flags.restarting))

  function scrollToEnd() {
    const el = logBody.value
    if (el) el.scrollTop = el.scrollHeight
  }

  function onLogScroll() {
    const el = logBody.value
    if (!el) return
    clearTimeout(rearmTimer)
    if (el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_END_PX) {
      stickToBottom = true
      return
    }
    stickToBottom = false
    rearmTimer = setTimeout(() => {
      stickToBottom = true
      scrollToEnd()
    }, STICK_REARM_MS)
  }

  // Whether the lines changed.
  async function fetchLogs(): Promise<boolean> {
    const next = (await getLocalAgentLogs()).lines.map(stripControls)
    // the usual read: the same tail again, which must not re-render the log or move it
    if (next.length === lines.value.length && next.every((line, i) => line === lines.value[i])) return false
    lines.value = next
    quickenPoll()
    await nextTick()
    if (stickToBottom) scrollToEnd()
    return true
  }

  async function readLogs(silent = true): Promise<boolean> {
    if (!silent) logsLoading.value = true
    try {
      return await (logsRead ??= fetchLogs().finally(() => (logsRead = null)))
    } catch (error) {
      if (!silent) ElMessage.error(errorText(error, '读取运行日志失败'))
      return false
    } finally {
      if (!silent) logsLoading.value = false
    }
  }

  function keepBase(port: number) {
    if (preview) return
    const base = `http://127.0.0.1:${port}`
    const config = loadAgentConfig()
    if (config.localAgentBase !== base) saveAgentConfig({ ...config, localAgentBase: base })
  }

  function applyStatus(next: LocalAgentStatus) {
    status.value = next
    if (changing.value) quickenPoll()
    if (next.port !== null) keepBase(next.port)
    if (flags.starting && !startDeciding) watchStart(next)
  }

  async function fetchStatus() {
    try {
      applyStatus(await getLocalAgentStatus())
      await readLogs(true)
    } catch (error) {
      ElMessage.error(errorText(error, '读取本地服务状态失败'))
    }
  }

  function sendStatusRead(): Promise<void> {
    return (statusRead ??= fetchStatus().finally(() => (statusRead = null)))
  }

  function actionStarts() {
    readBeforeAction = statusRead
  }

  function freshStatusRead(): Promise<void> {
    if (!statusRead || statusRead !== readBeforeAction) return sendStatusRead()
    return (freshRead ??= statusRead.then(() => {
      freshRead = null
      return sendStatusRead()
    }))
  }

  async function readStatus(silent = true) {
    if (!silent) statusLoading.value = true
    try {
      await (silent ? sendStatusRead() : freshStatusRead())
    } finally {
      if (!silent) statusLoading.value = false
    }
  }

  async function pollOnce() {
    pollTimer = undefined
    if (changing.value) void readStatus(true)
    const changed = await readLogs(true)
    pollDelay = changed || changing.value ? basePollMs : Math.min(pollDelay * 2, QUIET_POLL_MS)
    schedulePoll()
  }

  function schedulePoll() {
    clearTimeout(pollTimer)
    pollTimer = polling && !document.hidden ? setTimeout(pollOnce, pollDelay) : undefined
  }

  function quickenPoll() {
    if (pollDelay === basePollMs) return
    pollDelay = basePollMs
    schedulePoll()
  }

  // Back in view: read at once and poll every second again.
  function onVisibility() {
    if (document.hidden) return schedulePoll()
    pollDelay = basePollMs
    void readStatus(true)
    void pollOnce()
  }

  function startPolling() {
    stopPolling()
    polling = true
    pollDelay = basePollMs
    document.addEventListener('visibilitychange', onVisibility)
    void readLogs(true)
    void readStatus(true)
    schedulePoll()
  }

  function stopPolling() {
    polling = false
    document.removeEventListener('visibilitychange', onVisibility)
    schedulePoll()
  }

  function endStart() {
    flags.starting = false
    clearTimeout(startGiveUpTimer)
  }

  async function announceReady(check: boolean) {
    if (!check) {
      ElMessage.success(preview ? '本地口播服务已启动（模拟演示）' : '本地口播服务已启动')
      return
    }
    try {
      const answer = await readyCheck()
      if (isRecord(answer) && answer.ready === false) ElMessage.error(NOT_READY_TEXT)
      else ElMessage.success('本地口播服务已启动')
    } catch (error) {
      ElMessage.error(errorText(error, '本地服务就绪检查失败'))
    }
  }

  // How a start that had to download first ends: the polls keep reading the
  // status and the first telling one decides.
  function watchStart(s: LocalAgentStatus) {
    if (s.managedRunning && s.healthOk) {
      endStart()
      void announceReady(!preview)
    } else if (s.bootstrap.error) {
      endStart()
      ElMessage.error(s.bootstrap.error)
    } else if (!s.bootstrapping && s.modelsReady && !s.managedRunning && !s.healthOk) {
      endStart()
      ElMessage.error(s.message || '本地服务启动失败，请查看运行日志')
    }
  }

  async function start() {
    endStart()
    flags.starting = true
    quickenPoll()
    startDeciding = true
    void readLogs(true)
    startStatusTimer = setInterval(() => void readStatus(true), START_STATUS_MS)
    try {
      actionStarts()
      const result = await startLocalAgent()
      if (typeof result !== 'string') applyStatus(result)
      await readStatus(false)
      const s = status.value
      if (s?.managedRunning && s.healthOk) {
        if (!preview) {
          const answer = await readyCheck()
          if (isRecord(answer) && answer.ready === false) throw new Error(NOT_READY_TEXT)
        }
        ElMessage.success(preview ? '本地口播服务已启动（模拟演示）' : '本地口播服务已启动')
        endStart()
      } else if (s?.bootstrapping) {
        // with the models in place the service is only coming up: nothing to fetch
        if (!s.modelsReady && s.bootstrap.phase !== 'ready') ElMessage.info('正在准备口播本地服务资源，请保持网络畅通…')
      } else if (s?.bootstrap.error) {
        ElMessage.error(s.bootstrap.error)
        endStart()
      }
    } catch (error) {
      ElMessage.error(errorText(error, '启动本地服务失败'))
      endStart()
      await readStatus(false)
    } finally {
      startDeciding = false
      clearInterval(startStatusTimer)
      if (flags.starting && !disposed) startGiveUpTimer = setTimeout(() => (flags.starting = false), START_GIVE_UP_MS)
    }
  }

  async function plainAction(flag: keyof ActionFlags, operation: () => Promise<ActionResult>, success: string, failure: string) {
    flags[flag] = true
    quickenPoll()
    void readLogs(true)
    try {
      actionStarts()
      const result = await operation()
      if (typeof result !== 'string') applyStatus(result)
      await readStatus(false)
      ElMessage.success(typeof result === 'string' && result ? result : success)
      return true
    } catch (error) {
      ElMessage.error(errorText(error, failure))
      await readStatus(false)
      return false
    } finally {
      flags[flag] = false
    }
  }

  async function install() {
    const done = await plainAction('installing', installLocalAgent, preview ? '模型已安装（模拟）' : '模型安装任务已开始', '安装模型失败')
    if (done && polling) startPolling()
  }

  async function uninstall() {
    try {
      await ElMessageBox.confirm('卸载会删除本地口播模型和临时素材，下次使用需重新下载约 6GB 资源。', '卸载本地模型', {
        confirmButtonText: '卸载模型',
        cancelButtonText: '取消',
        type: 'warning',
      })
    } catch {
      return
    }
    await plainAction('uninstalling', uninstallLocalAgent, preview ? '模型已卸载（模拟）' : '模型已卸载', '卸载模型失败')
  }

  function restart() {
    return plainAction(
      'restarting',
      restartLocalAgent,
      preview ? '本地口播服务已重启（模拟演示）' : '本地口播服务已重启',
      '重启本地服务失败',
    )
  }

  async function stop() {
    flags.stopping = true
    try {
      actionStarts()
      const text = await stopLocalAgent()
      ElMessage.success(text || '本地口播服务已停止')
    } catch (error) {
      ElMessage.error(errorText(error, '停止本地服务失败'))
    } finally {
      await readStatus(false)
      flags.stopping = false
    }
  }

  async function refresh() {
    await readStatus(false)
  }

  function dispose() {
    disposed = true
    stopPolling()
    clearInterval(startStatusTimer)
    clearTimeout(startGiveUpTimer)
    clearTimeout(rearmTimer)
  }

  return {
    preview,
    status,
    flags,
    statusLoading,
    logsLoading,
    lines,
    logBody,
    buttons,
    state,
    progress,
    hint,
    readStatus,
    readLogs,
    startPolling,
    stopPolling,
    onLogScroll,
    install,
    uninstall,
    start,
    stop,
    restart,
    refresh,
    dispose,
  }
}

export type LocalService = ReturnType<typeof createLocalService>

// For the panel: the page's state (made here when the panel comes first), or
// its own when no page provides one.
export function useLocalService(): LocalService {
  const holder = injectLocalService()
  if (holder) return (holder.value ??= createLocalService())
  const service = createLocalService()
  if (getCurrentInstance()) onBeforeUnmount(service.dispose)
  return service
}
