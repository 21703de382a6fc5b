import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'

// Browser end to end: the built front end in preview mode, the dev platform
// server and Debian's chromium, all started and stopped by the global setup.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    environment: 'node',
    include: ['**/*.test.ts'],
    globalSetup: ['./globalSetup.ts'],
    // one preview server and one platform server for every file
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 120_000,
  },
})
