// Chat benchmark in headless chromium: opening a long stored conversation and
// the cost of each streamed delta at its end. Run inside a private network
// namespace (it binds 1420 and 8030):
//   unshare -n bash -c 'ip link set lo up && node bench/chat/run.mjs [--messages 2000] [--deltas 200] [--runs 3]'
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const REPO = fileURLToPath(new URL('../..', import.meta.url))
const WEB = join(REPO, 'web')
const { chromium } = createRequire(join(WEB, 'package.json'))('playwright-core')
const VITE = join(WEB, 'node_modules', 'vite', 'bin', 'vite.js')
const APP = 'http://127.0.0.1:1420'
const PLATFORM = 'http://127.0.0.1:8030'
const DEMO = { email: 'bench@qelai.local', password: 'Bench12345' }

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`)
  return at > 0 ? Number(process.argv[at + 1]) : fallback
}
const MESSAGES = arg('messages', 2000)
const DELTAS = arg('deltas', 200)
const RUNS = arg('runs', 3)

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

async function login() {
  const response = await fetch(`${PLATFORM}/api/client/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ...DEMO, deviceLabel: 'bench' }),
  })
  const { data } = await response.json()
  return { token: data.token, profile: data.profile, quota: data.quota }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

async function measure(browser, session) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } })
  await page.goto(`${APP}/login`)
  await page.evaluate(readFileSync(join(REPO, 'bench/chat/inpage.js'), 'utf8'))
  const size = await page.evaluate(([s, n]) => {
    localStorage.setItem('qel.desktop.member-session.v1', JSON.stringify(s))
    return window.__chatBench.seed(n)
  }, [session, MESSAGES])
  await page.goto(`${APP}/settings?panel=about`)
  await page.locator('a[href="/chat"]').waitFor()
  await page.evaluate(readFileSync(join(REPO, 'bench/chat/inpage.js'), 'utf8'))
  const cold = await page.evaluate(() => window.__chatBench.open())
  await page.locator('a[href="/settings?panel=profile"]').click()
  await page.waitForURL(/settings/)
  const warm = await page.evaluate(() => window.__chatBench.open())
  const stream = await page.evaluate((n) => window.__chatBench.stream(n), DELTAS)
  const expanded = await page.evaluate((n) => window.__chatBench.expand(n), MESSAGES + 2)
  const full = await page.evaluate((n) => window.__chatBench.stream(n), DELTAS)
  await page.close()
  return { size, cold, warm, stream, expanded, full }
}

const temp = mkdtempSync(join(tmpdir(), 'qel-bench-chat-'))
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
  const session = await login()
  const runs = []
  for (let i = 0; i < RUNS; i++) runs.push(await measure(browser, session))
  const pick = (f) => median(runs.map(f)).toFixed(1)
  console.log(`chat bench, headless chromium: ${MESSAGES} stored messages (${(runs[0].size / 1024).toFixed(0)} KiB), ${DELTAS} deltas, median of ${RUNS} runs`)
  console.log(`  open, first time   ${pick((r) => r.cold.laidOut)} ms laid out, ${pick((r) => r.cold.framed)} ms to the next frame (${runs[0].cold.rendered} messages in the DOM)`)
  console.log(`  open, again        ${pick((r) => r.warm.laidOut)} ms laid out, ${pick((r) => r.warm.framed)} ms to the next frame`)
  console.log(`  per delta          median ${pick((r) => r.stream.median)} ms, p95 ${pick((r) => r.stream.p95)} ms, max ${pick((r) => r.stream.max)} ms, over 16 ms: ${pick((r) => r.stream.overFrame)} of ${DELTAS}`)
  console.log(`  reply finished     ${pick((r) => r.stream.finished)} ms to the rendered message`)
  console.log(`  per delta, after reading back through the whole history (${runs[0].expanded} messages): median ${pick((r) => r.full.median)} ms, p95 ${pick((r) => r.full.p95)} ms, over 16 ms: ${pick((r) => r.full.overFrame)} of ${DELTAS}`)
} finally {
  await browser?.close()
  for (const child of children) child.kill()
  rmSync(temp, { recursive: true, force: true })
}
