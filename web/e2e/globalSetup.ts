import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, type BrowserServer } from 'playwright-core'
import type { TestProject } from 'vitest/node'

const WEB = fileURLToPath(new URL('..', import.meta.url))
const REPO = join(WEB, '..')
const VITE = join(WEB, 'node_modules', 'vite', 'bin', 'vite.js')

const APP = 'http://127.0.0.1:1420'
const PLATFORM = 'http://127.0.0.1:8030'
const LIVE_AGENT = 'http://127.0.0.1:8020'
const DEMO = { email: 'e2e@qelai.local', password: 'E2eDemo12345' }

declare module 'vitest' {
  export interface ProvidedContext {
    wsEndpoint: string
    demo: { email: string; password: string }
  }
}

function run(cmd: string, args: string[], env: NodeJS.ProcessEnv = {}): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { cwd: WEB, env: { ...process.env, ...env }, stdio: 'inherit' })
    child.on('error', reject)
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} ${args.join(' ')} exited with ${code}`))))
  })
}

// Starts a server and resolves once `url` answers; its output is kept for the error.
function startServer(cmd: string, args: string[], url: string, env: NodeJS.ProcessEnv = {}): Promise<ChildProcess> {
  const child = spawn(cmd, args, { cwd: WEB, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
  let output = ''
  child.stdout!.on('data', (d) => (output += d))
  child.stderr!.on('data', (d) => (output += d))
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + 30_000
    child.on('exit', (code) => reject(new Error(`${cmd} exited with ${code}:\n${output}`)))
    const poll = async () => {
      try {
        await fetch(url)
        resolve(child)
      } catch {
        if (Date.now() > deadline) {
          child.kill()
          reject(new Error(`${url} did not answer:\n${output}`))
        } else setTimeout(poll, 200)
      }
    }
    void poll()
  })
}

function stop(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null) return Promise.resolve()
  return new Promise((resolve) => {
    child.removeAllListeners('exit')
    child.once('exit', () => resolve())
    child.kill('SIGTERM')
  })
}

export default async function setup(project: TestProject) {
  const temp = mkdtempSync(join(tmpdir(), 'qel-web-e2e-'))
  let platform: ChildProcess | undefined
  let preview: ChildProcess | undefined
  let liveAgent: ChildProcess | undefined
  let browser: BrowserServer | undefined

  const teardown = async () => {
    await browser?.close()
    await stop(preview)
    await stop(liveAgent)
    await stop(platform)
    rmSync(temp, { recursive: true, force: true })
  }

  try {
    const dist = join(temp, 'dist')
    await run(process.execPath, [VITE, 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
      VITE_QEL_ENV: 'local',
    })
    platform = await startServer(
      '/usr/bin/python3',
      [join(REPO, 'dev/platform/server.py'), '--host', '127.0.0.1', '--port', '8030', '--data-dir', join(temp, 'platform'), '--captcha', 'off'],
      `${PLATFORM}/api/portal/site`,
      { QEL_DEV_PLATFORM_DEMO_EMAIL: DEMO.email, QEL_DEV_PLATFORM_DEMO_PASSWORD: DEMO.password },
    )
    // The reference live-agent, its small model files installed as the host would, so the workbench runs for real.
    const agentData = join(temp, 'live-agent')
    await run('/usr/bin/python3', [join(REPO, 'live-agent/scripts/desktop_bootstrap.py'), '--data-dir', agentData, '--source', join(REPO, 'live-agent/model_files')])
    liveAgent = await startServer('/usr/bin/python3', [join(REPO, 'live-agent/main.py')], `${LIVE_AGENT}/api/live-agent/health`, {
      LIVE_AGENT_PORT: '8020',
      LIVE_AGENT_DATA_DIR: agentData,
    })
    preview = await startServer(
      process.execPath,
      [VITE, 'preview', '--outDir', dist, '--host', '127.0.0.1', '--port', '1420', '--strictPort'],
      APP,
    )
    browser = await chromium.launchServer({
      executablePath: '/usr/bin/chromium',
      headless: true,
      // the sandbox cannot start as root
      chromiumSandbox: process.getuid?.() !== 0,
      args: [
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        // a microphone that plays a tone, granted without asking
        '--use-fake-device-for-media-stream',
        '--use-fake-ui-for-media-stream',
      ],
    })
  } catch (error) {
    await teardown()
    throw error
  }

  project.provide('wsEndpoint', browser.wsEndpoint())
  project.provide('demo', DEMO)
  return teardown
}
