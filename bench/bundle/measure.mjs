// Builds the front end (environment "local") into a temporary folder and
// measures what index.html loads before any route chunk, and the largest route
// chunk, raw and brotli-compressed (quality 11, as the executable embeds them).
// Usage: node bench/bundle/measure.mjs [--json]
import { execFileSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..')
const web = join(repo, 'web')
const out = mkdtempSync(join(tmpdir(), 'qel-bundle-'))

try {
  execFileSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '--manifest', '--outDir', out, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: web,
    env: { ...process.env, VITE_QEL_ENV: 'local' },
    stdio: 'inherit',
  })
  const manifest = JSON.parse(readFileSync(join(out, '.vite/manifest.json'), 'utf8'))

  const sizeOf = (file) => {
    const bytes = readFileSync(join(out, file))
    const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length
    return { raw: bytes.length, brotli }
  }
  const sum = (files) => files.map(sizeOf).reduce((a, b) => ({ raw: a.raw + b.raw, brotli: a.brotli + b.brotli }), { raw: 0, brotli: 0 })

  // Initial: the entry with everything it imports statically, and their CSS.
  const initial = new Set()
  const visit = (key) => {
    const chunk = manifest[key]
    if (!chunk || initial.has(chunk.file)) return
    initial.add(chunk.file)
    for (const css of chunk.css ?? []) initial.add(css)
    for (const dep of chunk.imports ?? []) visit(dep)
  }
  for (const [key, chunk] of Object.entries(manifest)) if (chunk.isEntry) visit(key)
  const initialFiles = [...initial]
  const js = sum(initialFiles.filter((f) => f.endsWith('.js')))
  const css = sum(initialFiles.filter((f) => f.endsWith('.css')))

  // What entering a route adds: its chunk, the shared chunks it imports that
  // are not loaded yet, and their CSS.
  const routeLoad = (key) => {
    const files = new Set()
    const walk = (k) => {
      const chunk = manifest[k]
      if (!chunk || initial.has(chunk.file) || files.has(chunk.file)) return
      files.add(chunk.file)
      for (const css of chunk.css ?? []) files.add(css)
      for (const dep of chunk.imports ?? []) walk(dep)
    }
    walk(key)
    return sum([...files])
  }
  const routes = Object.entries(manifest)
    .filter(([, chunk]) => chunk.isDynamicEntry)
    .map(([key, chunk]) => ({ name: chunk.src ?? chunk.file, file: chunk.file, ...sizeOf(chunk.file), load: routeLoad(key) }))
    .sort((a, b) => b.raw - a.raw)

  const result = {
    initial: { js, css, total: { raw: js.raw + css.raw, brotli: js.brotli + css.brotli }, files: initialFiles },
    largestRouteChunk: routes[0] ?? null,
    routeChunks: routes.length,
  }

  mkdirSync(join(repo, 'bench/out'), { recursive: true })
  writeFileSync(join(repo, 'bench/out/bundle.json'), JSON.stringify(result, null, 2) + '\n')

  if (process.argv.includes('--json')) {
    console.log(JSON.stringify(result, null, 2))
  } else {
    const kb = (n) => (n / 1024).toFixed(1).padStart(8) + ' KiB'
    const row = (label, s) => console.log(label.padEnd(28) + kb(s.raw) + kb(s.brotli))
    console.log(''.padEnd(28) + '     raw'.padStart(12) + '  brotli'.padStart(12))
    row('initial JS', js)
    row('initial CSS', css)
    row('initial JS + CSS', result.initial.total)
    if (routes[0]) {
      row('largest route chunk', routes[0])
      row('  with what it adds', routes[0].load)
      console.log(`  (${routes[0].name}, ${routes.length} route chunks)`)
    }
  }
} finally {
  rmSync(out, { recursive: true, force: true })
}
