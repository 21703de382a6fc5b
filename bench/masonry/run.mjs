// Masonry benchmark in headless chromium: the materials square with 1,000 cards
// loaded: placing them all again, appending the next page, and scrolling. Run
// inside a private network namespace (it binds 1420 and 8030):
//   unshare -n bash -c 'ip link set lo up && node bench/masonry/run.mjs [--cards 1000] [--runs 3]'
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
const INPAGE = readFileSync(join(REPO, 'bench/masonry/inpage.js'), 'utf8')

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`)
  return at > 0 ? Number(process.argv[at + 1]) : fallback
}
const CARDS = arg('cards', 1000)
const RUNS = arg('runs', 3)
const SCROLL_FRAMES = 600
const SCROLL_STEP = 120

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

async function post(path, body) {
  const response = await fetch(PLATFORM + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  const { code, msg, data } = await response.json()
  if (code !== 200) throw new Error(`${path}: ${msg}`)
  return data
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

async function measure(browser, session) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
  await context.addInitScript(([s, id]) => {
    localStorage.setItem('qel.desktop.member-session.v1', s)
    localStorage.setItem('qel-desktop:wechat-mp-bind-dismissed', String(Date.now()))
    localStorage.setItem(`qel-desktop:profile-setup-dismissed:${id}`, String(Date.now()))
  }, [JSON.stringify(session), session.profile.id])
  const page = await context.newPage()
  await page.goto(`${APP}/materials`)
  await page.getByText('素材中心').waitFor()
  await page.evaluate(INPAGE)
  const load = await page.evaluate((n) => window.__masonryBench.load(n), CARDS)
  const relayout = await page.evaluate(() => window.__masonryBench.relayout())
  const back = await page.evaluate(() => window.__masonryBench.relayout())
  const scroll = await page.evaluate(([n, s]) => window.__masonryBench.scroll(n, s), [SCROLL_FRAMES, SCROLL_STEP])
  const append = await page.evaluate(() => window.__masonryBench.append())
  const floor = await page.evaluate(([n, s]) => window.__masonryBench.floor(n, s), [SCROLL_FRAMES, SCROLL_STEP])
  await context.close()
  return { load, relayout, back, scroll, append, floor }
}

export function report(label, runs) {
  const pick = (f) => median(runs.map(f)).toFixed(1)
  const r0 = runs[0]
  console.log(`masonry bench, ${label}: ${r0.load.loaded} cards loaded (${pick((r) => r.load.ms / 1000)} s through the page's own paging), median of ${runs.length} runs`)
  console.log(`  lay out all ${r0.load.loaded} (4 → 2 columns)  ${pick((r) => r.relayout.laidOut)} ms placed, ${pick((r) => r.relayout.framed)} ms to the next frame; longest frame ${pick((r) => r.relayout.max)} ms`)
  console.log(`  lay out all ${r0.load.loaded} (2 → 4 columns)  ${pick((r) => r.back.laidOut)} ms placed, ${pick((r) => r.back.framed)} ms to the next frame; longest frame ${pick((r) => r.back.max)} ms`)
  console.log(`  append ${r0.append.added} to ${r0.load.loaded}            ${pick((r) => r.append.placed)} ms from the answer to placed, ${pick((r) => r.append.framed)} ms to the next frame; longest frame ${pick((r) => r.append.max)} ms`)
  console.log(`  scroll ${SCROLL_FRAMES} frames × ${SCROLL_STEP} px   frame median ${pick((r) => r.scroll.median)} ms, p95 ${pick((r) => r.scroll.p95)} ms, max ${pick((r) => r.scroll.max)} ms, over 16 ms: ${pick((r) => r.scroll.over16)} of ${r0.scroll.frames}`)
  console.log(`  floor: a plain page      frame median ${pick((r) => r.floor.median)} ms, p95 ${pick((r) => r.floor.p95)} ms, over 16 ms: ${pick((r) => r.floor.over16)} of ${r0.floor.frames}`)
  console.log(`  in the DOM               ${r0.scroll.cards} cards rendered, at most ${r0.scroll.nodes} elements while scrolling (${r0.load.nodes} after loading)`)
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const temp = mkdtempSync(join(tmpdir(), 'qel-bench-masonry-'))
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
    // 40 more than measured, for the append
    await post('/__dev/materials', { count: CARDS + 40 })
    const login = await post('/api/client/auth/login', { ...DEMO, deviceLabel: 'bench' })
    const session = { token: login.token, profile: login.profile, quota: login.quota }
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, chromiumSandbox: process.getuid?.() !== 0, args: ['--disable-gpu'] })
    const runs = []
    for (let i = 0; i < RUNS; i++) runs.push(await measure(browser, session))
    report('headless chromium', runs)
  } finally {
    await browser?.close()
    for (const child of children) child.kill()
    rmSync(temp, { recursive: true, force: true })
  }
}
