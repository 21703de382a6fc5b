// Starts the dev platform server on a free port with a throw-away data directory.
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { TestProject } from 'vitest/node'

const repo = fileURLToPath(new URL('../..', import.meta.url))

declare module 'vitest' {
  export interface ProvidedContext {
    platformUrl: string
  }
}

let server: ChildProcess | undefined
let dataDir = ''

export async function setup(project: TestProject) {
  if (!existsSync(join(repo, 'web/dist/index.html'))) {
    throw new Error('web/dist is missing: build the front end first (VITE_QEL_ENV=local npm run build)')
  }
  dataDir = mkdtempSync(join(tmpdir(), 'qel-e2e-platform-'))
  server = spawn('/usr/bin/python3', ['dev/platform/server.py', '--host', '127.0.0.1', '--port', '0', '--data-dir', dataDir], {
    cwd: repo,
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const url = await new Promise<string>((resolve, reject) => {
    let seen = ''
    const timer = setTimeout(() => reject(new Error(`dev platform server did not start:\n${seen}`)), 20_000)
    server!.stdout!.on('data', (chunk: Buffer) => {
      seen += chunk.toString()
      const match = /address:\s+(http:\/\/\S+)/.exec(seen)
      if (match) {
        clearTimeout(timer)
        resolve(match[1])
      }
    })
    server!.on('exit', (code) => reject(new Error(`dev platform server exited with ${code}:\n${seen}`)))
  })
  // Keep draining its log so that it never blocks on a full pipe.
  server.stdout!.resume()
  project.provide('platformUrl', url)
}

export async function teardown() {
  server?.kill()
  if (dataDir) rmSync(dataDir, { recursive: true, force: true })
}
