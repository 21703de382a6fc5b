import { beforeEach, describe, expect, it } from 'vitest'
import { AGENT_CONFIG_KEY, loadAgentConfig, localAgentUrl, saveAgentConfig } from './agentConfig'

beforeEach(() => localStorage.clear())

describe('agent configuration', () => {
  it.each([
    ['trailing slashes', { localAgentBase: ' http://127.0.0.1:9000/// ', onlineAgentToken: ' t ' }, 'http://127.0.0.1:9000', 't'],
    ['blank base', { localAgentBase: '   ' }, 'http://127.0.0.1:8020', ''],
    ['only slashes', { localAgentBase: '//' }, 'http://127.0.0.1:8020', ''],
    ['wrong types', { localAgentBase: 8020, onlineAgentToken: null }, 'http://127.0.0.1:8020', ''],
  ])('%s', (_name, stored, base, token) => {
    localStorage.setItem(AGENT_CONFIG_KEY, JSON.stringify(stored))
    expect(loadAgentConfig()).toEqual({ localAgentBase: base, onlineAgentToken: token })
  })

  it('reads unparsable storage as defaults and saves exactly two fields', () => {
    localStorage.setItem(AGENT_CONFIG_KEY, '{oops')
    expect(loadAgentConfig()).toEqual({ localAgentBase: 'http://127.0.0.1:8020', onlineAgentToken: '' })
    const saved = saveAgentConfig({ localAgentBase: 'http://h:1//', extra: 1 } as never)
    expect(JSON.parse(localStorage.getItem(AGENT_CONFIG_KEY)!)).toEqual(saved)
    expect(saved).toEqual({ localAgentBase: 'http://h:1', onlineAgentToken: '' })
    expect(localAgentUrl('/api/health')).toBe('http://h:1/api/health')
  })
})
