// Masonry benchmark in headless chromium: the materials square with 1,000 cards
// loaded: placing them all again, appending the next page, and scrolling. Run
// inside a private network namespace (it binds 1420 and 8030):
//   unshare -n bash -c 'ip link set lo up && node bench/masonry/run.mjs [--cards 1000] [--runs 3]'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { APP, REPO, arg, benchSession, median, post, signedInContext, withApp } from '../browser_app.mjs'

const INPAGE = readFileSync(join(REPO, 'bench/masonry/inpage.js'), 'utf8')

const CARDS = arg('cards', 1000)
const RUNS = arg('runs', 3)
const SCROLL_FRAMES = 600
const SCROLL_STEP = 120

async function measure(browser, session) {
  const context = await signedInContext(browser, session)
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
  await withApp(async (browser) => {
    // 40 more than measured, for the append
    await post('/__dev/materials', { count: CARDS + 40 })
    const session = await benchSession()
    const runs = []
    for (let i = 0; i < RUNS; i++) runs.push(await measure(browser, session))
    report('headless chromium', runs)
  })
}
