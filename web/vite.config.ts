import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import { defineConfig } from 'vitest/config'

// Product identity is shared with the native build.
const product = JSON.parse(readFileSync(fileURLToPath(new URL('../product.json', import.meta.url)), 'utf8'))

export default defineConfig({
  plugins: [
    vue(),
    // Element Plus components and directives in templates are imported where they are used, each
    // with its own CSS; the typings for templates are in components.d.ts.
    Components({
      resolvers: [ElementPlusResolver({ importStyle: 'css' })],
      dirs: [],
      dts: 'components.d.ts',
    }),
  ],
  base: '/',
  define: {
    __APP_NAME__: JSON.stringify(product.productName),
    // the development update package is the same front end under the next version
    __APP_VERSION__: JSON.stringify(process.env.QEL_APP_VERSION || product.version),
    __APP_IDENTIFIER__: JSON.stringify(product.identifier),
    __APP_TITLE__: JSON.stringify(product.windowTitle),
    // dev and prod builds talk to this platform server; local uses the dev platform server
    __PLATFORM_BASE__: JSON.stringify(product.platformBase),
    __PUBLIC_SITE__: JSON.stringify(product.publicSite),
    // the second built-in invite poster background
    __POSTER_BG_2__: JSON.stringify(product.posterBackground2),
  },
  resolve: {
    alias: { '@': fileURLToPath(new URL('.', import.meta.url)) },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  preview: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
    // its per-component style entries import plain .css files
    server: { deps: { inline: ['element-plus'] } },
    // a hang guard, not a speed check: a test's first import of a page and Element Plus can take
    // several seconds on a loaded machine
    testTimeout: 30_000,
  },
})
