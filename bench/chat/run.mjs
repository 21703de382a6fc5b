// Chat benchmark in headless chromium: opening a long stored conversation and
// the cost of each streamed delta at its end. Run inside a private network
// namespace (it binds 1420 and 8030):
//   unshare -n bash -c 'ip link set lo up && node bench/chat/run.mjs [--messages 2000] [--deltas 200] [--runs 3]'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { APP, REPO, arg, benchSession, median, signedInContext, withApp } from '../browser_app.mjs'

const MESSAGES = arg('messages', 2000)
const DELTAS = arg('deltas', 200)
const RUNS = arg('runs', 3)

async function measure(browser, session) {
  const context = await signedInContext(browser, session)
  const page = await context.newPage()
  await page.goto(`${APP}/login`)
  await page.evaluate(readFileSync(join(REPO, 'bench/chat/inpage.js'), 'utf8'))
  const size = await page.evaluate((n) => window.__chatBench.seed(n), MESSAGES)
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
  await context.close()
  return { size, cold, warm, stream, expanded, full }
}

await withApp(async (browser) => {
  const session = await benchSession()
  const runs = []
  for (let i = 0; i < RUNS; i++) runs.push(await measure(browser, session))
  const pick = (f) => median(runs.map(f)).toFixed(1)
  console.log(`chat bench, headless chromium: ${MESSAGES} stored messages (${(runs[0].size / 1024).toFixed(0)} KiB), ${DELTAS} deltas, median of ${RUNS} runs`)
  console.log(`  open, first time   ${pick((r) => r.cold.laidOut)} ms laid out, ${pick((r) => r.cold.framed)} ms to the next frame (${runs[0].cold.rendered} messages in the DOM)`)
  console.log(`  open, again        ${pick((r) => r.warm.laidOut)} ms laid out, ${pick((r) => r.warm.framed)} ms to the next frame`)
  console.log(`  per delta          median ${pick((r) => r.stream.median)} ms, p95 ${pick((r) => r.stream.p95)} ms, max ${pick((r) => r.stream.max)} ms, over 16 ms: ${pick((r) => r.stream.overFrame)} of ${DELTAS}`)
  console.log(`  reply finished     ${pick((r) => r.stream.finished)} ms to the rendered message`)
  console.log(`  per delta, after reading back through the whole history (${runs[0].expanded} messages): median ${pick((r) => r.full.median)} ms, p95 ${pick((r) => r.full.p95)} ms, over 16 ms: ${pick((r) => r.full.overFrame)} of ${DELTAS}`)
})
