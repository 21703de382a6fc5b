import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  REMEMBERED_LOGIN_KEY,
  clearRememberedLogin,
  loadRememberedLogin,
  saveRememberedLogin,
} from './rememberedLogin'

// The host's command pair over a map, or a host whose keyring is unreachable.
function installBridge(reachable = true) {
  const keyring = new Map<string, string>()
  window.__QEL_BRIDGE__ = {
    async invoke(cmd: string, args: Record<string, unknown> = {}) {
      if (!reachable) throw '无法访问系统密钥环: Could not connect'
      const email = args.email as string
      if (cmd === 'remembered_password_save') {
        if (args.password) keyring.set(email, args.password as string)
        else keyring.delete(email)
        return null
      }
      if (cmd === 'remembered_password_load') return keyring.get(email) ?? null
      throw `unknown command ${cmd}`
    },
    Channel: class {} as never,
    signal() {},
  }
  return keyring
}

const stored = () => localStorage.getItem(REMEMBERED_LOGIN_KEY)
const legacy = JSON.stringify({ email: 'old@example.com', password: 'Secret123' })

beforeEach(() => localStorage.clear())
afterEach(() => {
  delete window.__QEL_BRIDGE__
})

describe('remembered sign-in', () => {
  it('moves a plain stored password into the keyring once', async () => {
    const keyring = installBridge()
    localStorage.setItem(REMEMBERED_LOGIN_KEY, legacy)

    expect(await loadRememberedLogin()).toEqual({ email: 'old@example.com', password: 'Secret123' })
    expect(stored()).not.toContain('Secret123')
    expect(keyring.get('old@example.com')).toBe('Secret123')
    expect(await loadRememberedLogin()).toEqual({ email: 'old@example.com', password: 'Secret123' })
  })

  it.each([
    ['preview mode', () => {}],
    ['no keyring', () => installBridge(false)],
  ])('without protection (%s) keeps only the e-mail', async (_, setup) => {
    setup()
    localStorage.setItem(REMEMBERED_LOGIN_KEY, legacy)
    expect(await loadRememberedLogin()).toEqual({ email: 'old@example.com', password: 'Secret123' })
    expect(JSON.parse(stored()!)).toEqual({ email: 'old@example.com' })
    expect(await loadRememberedLogin()).toEqual({ email: 'old@example.com', password: '' })

    await saveRememberedLogin('new@example.com', 'Other4567')
    expect(JSON.parse(stored()!)).toEqual({ email: 'new@example.com' })
  })

  it.each(['not json', '[]', '42', '{"email":""}', '{"password":"x"}'])('removes the unreadable record %s', async (raw) => {
    localStorage.setItem(REMEMBERED_LOGIN_KEY, raw)
    expect(await loadRememberedLogin()).toBeNull()
    expect(stored()).toBeNull()
  })

  it('saves, switches e-mail and forgets through the keyring', async () => {
    const keyring = installBridge()
    await saveRememberedLogin('a@example.com', 'Pass1234')
    expect(stored()).not.toContain('Pass1234')
    expect(await loadRememberedLogin()).toEqual({ email: 'a@example.com', password: 'Pass1234' })

    await saveRememberedLogin('b@example.com', 'Pass5678')
    expect([...keyring.keys()]).toEqual(['b@example.com'])

    await clearRememberedLogin()
    expect(stored()).toBeNull()
    expect(keyring.size).toBe(0)
  })
})
