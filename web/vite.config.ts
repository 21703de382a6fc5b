import { readdirSync, readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import type { ComponentResolverObject } from 'unplugin-vue-components/types'
import { defineConfig } from 'vitest/config'

// Product identity is shared with the native build.
const product = JSON.parse(readFileSync(fileURLToPath(new URL('../product.json', import.meta.url)), 'utf8'))

// The resolver imports Element Plus components from the package's root module; taking each from
// its component's own module, as an explicit import does, keeps the root module's graph out of
// the start-up chunk and out of every component test.
function elementPlusOwnModules(): ComponentResolverObject[] {
  const components = join(dirname(createRequire(import.meta.url).resolve('element-plus/package.json')), 'es/components')
  const home = new Map<string, string>()
  for (const dir of readdirSync(components)) {
    let source: string
    try {
      source = readFileSync(join(components, dir, 'index.mjs'), 'utf8')
    } catch {
      continue // a style-only folder
    }
    for (const [, names] of source.matchAll(/^export \{([^}]*)\}/gm))
      for (const entry of names.split(',')) home.set(entry.trim().split(/\s+as\s+/).pop()!, `element-plus/es/components/${dir}/index.mjs`)
  }
  return (ElementPlusResolver({ importStyle: 'css' }) as ComponentResolverObject[]).map((resolver) => ({
    ...resolver,
    resolve: async (name: string) => {
      const found = await resolver.resolve(name)
      if (!found || typeof found === 'string' || found.from !== 'element-plus/es') return found
      const from = home.get(found.name ?? name)
      if (!from) throw new Error(`Element Plus has no module exporting ${found.name ?? name}`)
      return { ...found, from }
    },
  }))
}

export default defineConfig({
  plugins: [
    vue(),
    // Element Plus components and directives in templates are imported where they are used, each
    // with its own CSS; the typings for templates are in components.d.ts.
    Components({
      resolvers: elementPlusOwnModules(),
      dirs: [],
      dts: 'components.d.ts',
      types: [],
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
