import { beforeEach, describe, expect, it } from 'vitest'
import {
  AGENT_CONFIG_KEY,
  MEMBER_SESSION_KEY,
  loadAgentConfig,
  loadStoredSession,
  localAgentUrl,
  resolveAppEnv,
  saveAgentConfig,
  storeSession,
} from './env'
import { mediaUrl } from './media'

beforeEach(() => localStorage.clear())

describe('environment name', () => {
  it.each([
    [' Local ', 'local'],
    ['dev', 'dev'],
    ['DEVELOPMENT', 'dev'],
    ['production', 'prod'],
    ['cloud', 'prod'],
    ['', 'prod'],
    [undefined, 'prod'],
    ['staging', 'prod'],
  ])('%j → %s', (value, expected) => {
    expect(resolveAppEnv(value)).toBe(expected)
  })
})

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

describe('stored session', () => {
  it.each([
    ['missing', null],
    ['unparsable', '{'],
    ['no token', JSON.stringify({ profile: { id: 1 } })],
    ['empty token', JSON.stringify({ token: '' })],
    ['not an object', JSON.stringify(['t'])],
  ])('%s reads as none and stays in storage', (_name, raw) => {
    if (raw !== null) localStorage.setItem(MEMBER_SESSION_KEY, raw)
    expect(loadStoredSession()).toBeNull()
    expect(localStorage.getItem(MEMBER_SESSION_KEY)).toBe(raw)
  })

  it('stores a record with a token and removes the key for one without', () => {
    expect(storeSession({ token: 't', profile: { id: 7 } })).toEqual({ token: 't', profile: { id: 7 }, quota: null })
    expect(loadStoredSession()?.profile).toEqual({ id: 7 })
    expect(storeSession({ token: '' })).toBeNull()
    expect(localStorage.getItem(MEMBER_SESSION_KEY)).toBeNull()
  })
})

describe('media address', () => {
  it.each([
    ['https://cdn.x/a.png', 'https://cdn.x/a.png'],
    ['HTTP://cdn.x/a.png', 'HTTP://cdn.x/a.png'],
    ['Data:image/png;base64,AA', 'Data:image/png;base64,AA'],
    [' /media/a.png ', 'https://p.example/media/a.png'],
    ['media/a.png', 'https://p.example/media/a.png'],
    ['  ', ''],
    [undefined, ''],
  ])('%j → %j', (value, expected) => {
    expect(mediaUrl(value, 'https://p.example')).toBe(expected)
  })
})
