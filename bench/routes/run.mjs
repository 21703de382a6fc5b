// Route-open benchmark in headless chromium, the same measurements as window.py. It binds
// 1420 and 8030:
//   node bench/routes/run.mjs [--windows 3]
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { APP, REPO, arg, benchSession, median, signedInContext, withApp } from '../browser_app.mjs'

const WINDOWS = arg('windows', 3)
const INPAGE = readFileSync(join(REPO, 'bench/routes/inpage.js'), 'utf8')

async function measure(browser, session) {
  const context = await signedInContext(browser, session)
  const page = await context.newPage()
  await page.goto(`${APP}/login`)
  await page.evaluate(INPAGE)
  await page.evaluate(() => window.__routesBench.seed())
  await page.goto(`${APP}/bench-away`)
  await page.locator('.side-nav').waitFor()
  await page.evaluate(INPAGE)
  const out = {}
  for (const turn of ['first', 'again']) {
    for (const path of await page.evaluate(() => window.__routesBench.routes())) {
      await page.evaluate(() => window.__routesBench.away())
      ;(out[path] ??= {})[turn] = await page.evaluate((p) => window.__routesBench.open(p), path)
    }
  }
  await context.close()
  return out
}

await withApp(async (browser) => {
  const session = await benchSession()
  const runs = []
  for (let i = 0; i < WINDOWS; i++) runs.push(await measure(browser, session))
  const pick = (path, turn, key) => median(runs.map((r) => r[path][turn][key])).toFixed(0).padStart(10)
  console.log(`route opens, headless chromium: to the frame after the main content, median of ${WINDOWS} fresh contexts`)
  console.log(`  ${'route'.padEnd(26)} ${'first ms'.padStart(10)} ${'again ms'.padStart(10)} ${'chunks'.padStart(10)} ${'chunk ms'.padStart(10)} ${'long tasks'.padStart(10)} ${'long ms'.padStart(10)}`)
  for (const path of Object.keys(runs[0])) {
    console.log(`  ${path.padEnd(26)} ${pick(path, 'first', 'framed')} ${pick(path, 'again', 'framed')} ${pick(path, 'first', 'chunks')} ${pick(path, 'first', 'chunkMs')} ${pick(path, 'first', 'longTasks')} ${pick(path, 'first', 'longMs')}`)
  }
})
