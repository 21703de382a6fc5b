// The seven local-service operations: native commands inside the desktop shell,
// the preview mock in a plain browser. Results are read defensively (status.ts).
import { invoke, isDesktopShell } from '@/core/bridge'
import {
  getMockLocalAgentLogs,
  getMockLocalAgentStatus,
  installMockLocalAgent,
  restartMockLocalAgent,
  startMockLocalAgent,
  stopMockLocalAgent,
  uninstallMockLocalAgent,
} from './previewMock'
import { normalizeLogs, normalizeStatus, type LocalAgentStatus, type LogsResult } from './status'

export { isDesktopShell }

export function isPreviewMode(): boolean {
  return !isDesktopShell()
}

// Install, uninstall, start and restart answer a status object; the panel also
// takes a plain message text from them.
export type ActionResult = LocalAgentStatus | string

function asActionResult(value: unknown): ActionResult {
  return typeof value === 'string' ? value : normalizeStatus(value)
}

async function run<T>(command: string, mock: () => unknown, read: (value: unknown) => T): Promise<T> {
  const value = isDesktopShell() ? await invoke<unknown>(command) : mock()
  return read(value)
}

export const getLocalAgentStatus = (): Promise<LocalAgentStatus> =>
  run('local_agent_status', getMockLocalAgentStatus, normalizeStatus)
export const installLocalAgent = (): Promise<ActionResult> =>
  run('local_agent_install', installMockLocalAgent, asActionResult)
export const uninstallLocalAgent = (): Promise<ActionResult> =>
  run('local_agent_uninstall', uninstallMockLocalAgent, asActionResult)
export const startLocalAgent = (): Promise<ActionResult> =>
  run('local_agent_start', startMockLocalAgent, asActionResult)
export const restartLocalAgent = (): Promise<ActionResult> =>
  run('local_agent_restart', restartMockLocalAgent, asActionResult)
export const stopLocalAgent = (): Promise<string> =>
  run('local_agent_stop', stopMockLocalAgent, (value) => (typeof value === 'string' ? value : ''))
export const getLocalAgentLogs = (): Promise<LogsResult> =>
  run('local_agent_logs', getMockLocalAgentLogs, normalizeLogs)
