// The stored agent configuration: the local live-agent's address and the
// token that requests carry when no member is signed in.
import { isRecord } from '../record'
import { readStoredJson, writeStoredJson } from '../storage'

export const AGENT_CONFIG_KEY = 'qel.desktop.agent-config.v1'
export const DEFAULT_LOCAL_AGENT_BASE = 'http://127.0.0.1:8020'

export interface AgentConfig {
  localAgentBase: string
  onlineAgentToken: string
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

export function normalizeAgentConfig(value: unknown): AgentConfig {
  const record = isRecord(value) ? value : {}
  const base = text(record.localAgentBase).replace(/\/+$/, '')
  return {
    localAgentBase: base || DEFAULT_LOCAL_AGENT_BASE,
    onlineAgentToken: text(record.onlineAgentToken),
  }
}

export function loadAgentConfig(): AgentConfig {
  return normalizeAgentConfig(readStoredJson(AGENT_CONFIG_KEY))
}

export function saveAgentConfig(config: Partial<AgentConfig>): AgentConfig {
  const normalized = normalizeAgentConfig(config)
  writeStoredJson(AGENT_CONFIG_KEY, normalized)
  return normalized
}

export function localAgentUrl(path: string): string {
  return loadAgentConfig().localAgentBase + path
}
