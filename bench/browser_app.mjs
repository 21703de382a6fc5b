// What the headless chromium benches share: the front end built for the dev platform and
// served by vite preview on 1420, the dev platform server on 8030, and chromium. Run them
// inside a private network namespace: both ports are fixed.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

export const REPO = fileURLToPath(new URL('..', import.meta.url))
const WEB = join(REPO, 'web')
const { chromium } = createRequire(join(WEB, 'package.json'))('playwright-core')
const VITE = join(WEB, 'node_modules', 'vite', 'bin', 'vite.js')
export const APP = 'http://127.0.0.1:1420'
export const PLATFORM = 'http://127.0.0.1:8030'
export const DEMO = { email: 'bench@qelai.local', password: 'Bench12345' }

// The number after `--name` on the command line, else `fallback`.
export function arg(name, fallback) {
  const at = process.argv.indexOf(`--${name}`)
  return at > 0 ? Number(process.argv[at + 1]) : fallback
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

export async function post(path, body) {
  const response = await fetch(PLATFORM + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  const { code, msg, data } = await response.json()
  if (code !== 200) throw new Error(`${path}: ${msg}`)
  return data
}

// The bench member's session as the app stores it.
export async function benchSession() {
  const login = await post('/api/client/auth/login', { ...DEMO, deviceLabel: 'bench' })
  return { token: login.token, profile: login.profile, quota: login.quota }
}

// A browser context whose pages start signed in as `session`, both member prompts set aside
// (their dialogs would cover what the bench clicks).
export async function signedInContext(browser, session) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
  await context.addInitScript(([s, id]) => {
    localStorage.setItem('qel.desktop.member-session.v1', s)
    localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()))
    localStorage.setItem(`qel-desktop:profile-setup-dismissed:${id}`, String(Date.now()))
  }, [JSON.stringify(session), session.profile.id])
  return context
}

function run(cmd, args, env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { cwd: WEB, env: { ...process.env, ...env }, stdio: 'inherit' })
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} exited with ${code}`))))
  })
}

async function serve(cmd, args, url, env = {}) {
  const child = spawn(cmd, args, { cwd: WEB, env: { ...process.env, ...env }, stdio: 'ignore' })
  for (let i = 0; i < 150; i++) {
    try {
      await fetch(url)
      return child
    } catch {
      await new Promise((r) => setTimeout(r, 200))
    }
  }
  child.kill()
  throw new Error(`${url} did not answer`)
}

// Builds and serves the app beside a fresh dev platform server, runs `work(browser)` and
// takes everything down again.
export async function withApp(work) {
  const temp = mkdtempSync(join(tmpdir(), 'qel-bench-'))
  const children = []
  let browser
  try {
    const dist = join(temp, 'dist')
    await run(process.execPath, [VITE, 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { VITE_QEL_ENV: 'local' })
    children.push(
      await serve('/usr/bin/python3', [join(REPO, 'dev/platform/server.py'), '--port', '8030', '--data-dir', join(temp, 'platform'), '--captcha', 'off'], `${PLATFORM}/api/portal/site`, {
        QEL_DEV_PLATFORM_DEMO_EMAIL: DEMO.email,
        QEL_DEV_PLATFORM_DEMO_PASSWORD: DEMO.password,
      }),
    )
    children.push(await serve(process.execPath, [VITE, 'preview', '--outDir', dist, '--port', '1420', '--strictPort'], APP))
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, chromiumSandbox: process.getuid?.() !== 0, args: ['--disable-gpu'] })
    await work(browser)
  } finally {
    await browser?.close()
    for (const child of children) child.kill()
    rmSync(temp, { recursive: true, force: true })
  }
}
