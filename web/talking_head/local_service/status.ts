// The local service's status object as the host (or the preview mock) reports
// it, read defensively: a missing or wrongly typed field reads as empty, false
// or absent, never as a crash of the panel.
import { isRecord } from '@/core/record'

export interface BootstrapStatus {
  phase: string
  progress: number | null
  message: string
  currentFile: string
  error: string
  modelsReady: boolean
}

export interface LocalAgentStatus {
  running: boolean
  managedRunning: boolean
  bootstrapping: boolean
  port: number | null
  root: string
  dataDir: string
  python: string | null
  bundled: boolean
  pid: number | null
  healthOk: boolean
  modelsReady: boolean
  runtimeReady: boolean
  runtimeDownloadUrl: string
  runtimePackageFile: string
  runtimeDownloadOnLaunch: boolean
  bootstrap: BootstrapStatus
  message: string
}

export interface LogsResult {
  lines: string[]
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')
const flag = (value: unknown) => value === true
const finite = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null)

// Only a real TCP port may become part of the live-agent address.
function port(value: unknown): number | null {
  return Number.isInteger(value) && (value as number) > 0 && (value as number) < 65536 ? (value as number) : null
}

export function normalizeBootstrap(value: unknown): BootstrapStatus {
  const b = isRecord(value) ? value : {}
  return {
    phase: text(b.phase),
    progress: finite(b.progress),
    message: text(b.message),
    currentFile: text(b.currentFile),
    error: text(b.error),
    modelsReady: flag(b.modelsReady),
  }
}

export function normalizeStatus(value: unknown): LocalAgentStatus {
  const s = isRecord(value) ? value : {}
  return {
    running: flag(s.running),
    managedRunning: flag(s.managedRunning),
    bootstrapping: flag(s.bootstrapping),
    port: port(s.port),
    root: text(s.root),
    dataDir: text(s.dataDir),
    python: typeof s.python === 'string' ? s.python : null,
    bundled: flag(s.bundled),
    pid: finite(s.pid),
    healthOk: flag(s.healthOk),
    modelsReady: flag(s.modelsReady),
    runtimeReady: flag(s.runtimeReady),
    runtimeDownloadUrl: text(s.runtimeDownloadUrl),
    runtimePackageFile: text(s.runtimePackageFile),
    runtimeDownloadOnLaunch: flag(s.runtimeDownloadOnLaunch),
    bootstrap: normalizeBootstrap(s.bootstrap),
    message: text(s.message),
  }
}

// Log lines are shown as text; anything that is not a string is left out.
export function normalizeLogs(value: unknown): LogsResult {
  const lines = isRecord(value) && Array.isArray(value.lines) ? value.lines : []
  return { lines: lines.filter((line): line is string => typeof line === 'string') }
}
