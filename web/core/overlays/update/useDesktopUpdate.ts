// One update state for the whole page: the overlay, the side navigation's badge
// and the about panel read it.
import { reactive, ref } from 'vue'
import { invoke, invokeWithChannel, isDesktopShell, restartApp } from '../../desktop'
import { isRecord } from '../../record'
import { defaultDownloadPageUrl, mergeRelease, readPublishedRelease, type ReleaseInfo, type ShellUpdate } from './release'
import { appVersion, sizeText, versionLabel } from './version'

export type UpdateStage = 'idle' | 'downloading' | 'installing' | 'finished' | 'error'

export interface UpdateProgress {
  percent: number
  stage: UpdateStage
  message: string
}

export const CANNOT_REACH_SITE = '暂时无法连接官网检查更新'
export const ONLY_IN_DESKTOP = '仅桌面客户端支持应用内更新'
export const NO_PACKAGE = '未检测到可安装的更新包'
export const INSTALL_FAILED = '更新安装失败'

const release = ref<ReleaseInfo | null>(null)
const hasUpdate = ref(false)
const checking = ref(false)
const installing = ref(false)
const progress = reactive<UpdateProgress>({ percent: 0, stage: 'idle', message: '' })

function setProgress(stage: UpdateStage, percent: number, message: string) {
  progress.stage = stage
  progress.percent = percent
  progress.message = message
}

// The shell's updater; none outside the shell or on any failure.
async function askShell(): Promise<ShellUpdate | null> {
  if (!isDesktopShell()) return null
  try {
    const found = await invoke<unknown>('plugin:updater|check')
    if (!isRecord(found) || typeof found.version !== 'string' || !found.version) return null
    return {
      version: found.version,
      notes: typeof found.body === 'string' ? found.body : '',
      installable: found.installable !== false,
      reason: typeof found.reason === 'string' ? found.reason : '',
    }
  } catch {
    return null
  }
}

async function checkUpdate(silent = false): Promise<ReleaseInfo | null> {
  checking.value = true
  if (!silent) setProgress('idle', 0, '')
  try {
    const [published, shell] = await Promise.all([readPublishedRelease(), askShell()])
    const merged = mergeRelease(published, shell)
    if (!merged) {
      if (silent) return null
      throw new Error(CANNOT_REACH_SITE)
    }
    release.value = merged
    hasUpdate.value = merged.hasUpdate
    return merged
  } catch (error) {
    if (silent) return null
    throw error
  } finally {
    checking.value = false
  }
}

interface UpdaterEvent {
  event?: string
  data?: { contentLength?: number | null; chunkLength?: number }
}

async function installUpdate(): Promise<void> {
  if (!isDesktopShell()) throw new Error(ONLY_IN_DESKTOP)
  const shell = await askShell()
  if (!shell) throw new Error(NO_PACKAGE)
  if (!shell.installable) throw new Error(shell.reason || NO_PACKAGE)
  installing.value = true
  setProgress('downloading', 0, `准备下载 ${versionLabel(shell.version)}…`)
  let received = 0
  let total = 0
  try {
    await invokeWithChannel<unknown, UpdaterEvent>('plugin:updater|download_and_install', {}, 'onEvent', (m) => {
      if (m.event === 'Started') {
        received = 0
        total = Number(m.data?.contentLength) || 0
        setProgress('downloading', 0, total > 0 ? `正在下载更新（${sizeText(total)}）…` : '正在下载更新…')
      } else if (m.event === 'Progress') {
        received += Number(m.data?.chunkLength) || 0
        if (total > 0) {
          setProgress(
            'downloading',
            Math.min(99, Math.round((received * 100) / total)),
            `正在下载 ${sizeText(received)} / ${sizeText(total)}`,
          )
        } else {
          setProgress('downloading', progress.percent, '正在下载更新…')
        }
      } else if (m.event === 'Finished') {
        setProgress('installing', 100, '下载完成，正在安装…')
      }
    })
    setProgress('finished', 100, '更新已安装，即将重启应用…')
    await restartApp()
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : INSTALL_FAILED
    setProgress('error', progress.percent, message)
    throw error
  } finally {
    installing.value = false
  }
}

function openDownloadPage(): void {
  const url = release.value?.downloadPageUrl || defaultDownloadPageUrl()
  window.open(url, '_blank', 'noopener,noreferrer')
}

export function useDesktopUpdate() {
  return { release, checking, installing, progress, hasUpdate, checkUpdate, installUpdate, openDownloadPage, appVersion }
}

export const STARTUP_CHECK_DELAY = 4000

// The start sequence's silent check.
export function scheduleStartupUpdateCheck(): void {
  setTimeout(() => void checkUpdate(true), STARTUP_CHECK_DELAY)
}

// For tests: back to the state of a fresh page.
export function resetDesktopUpdate(): void {
  release.value = null
  hasUpdate.value = false
  checking.value = false
  installing.value = false
  setProgress('idle', 0, '')
}
