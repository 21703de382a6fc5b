// Installed into the materials page by both runners (chromium and the real window);
// everything is timed with the page's own clock.
window.__masonryBench = (() => {
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
  const grid = () => [...document.querySelectorAll('.waterfall')].find((g) => g.offsetParent !== null)
  // the shell's scroll box, else the page's own (builds before the shell had one), else the
  // document (builds before that)
  const box = () =>
    [document.querySelector('.shell-content'), document.querySelector('.materials-page')].find(
      (el) => el && getComputedStyle(el).overflowY === 'auto',
    ) ?? null
  const scrollTo = (y) => (box() ?? window).scrollTo(0, y)
  const end = () => (box() ?? document.documentElement).scrollHeight
  const loaded = () => Number(/已加载 (\d+) 个/.exec(document.querySelector('.filter-line')?.textContent ?? '')?.[1] ?? 0)

  function waitFor(test, timeout = 60000) {
    return new Promise((resolve, reject) => {
      if (test()) return resolve(performance.now())
      const observer = new MutationObserver(() => {
        if (!test()) return
        observer.disconnect()
        clearTimeout(timer)
        resolve(performance.now())
      })
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['style'] })
      const timer = setTimeout(() => {
        observer.disconnect()
        reject(new Error('timed out'))
      }, timeout)
    })
  }

  // Frame intervals while `work` runs, from requestAnimationFrame's own timestamps.
  function frames() {
    const intervals = []
    let last = 0
    let running = true
    const tick = (t) => {
      if (last) intervals.push(t - last)
      last = t
      if (running) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
    return () => {
      running = false
      return intervals
    }
  }

  function summary(intervals) {
    const sorted = [...intervals].sort((a, b) => a - b)
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0
    // a frame that missed the 60 Hz deadline (with 2 ms for the timer's jitter)
    return { frames: sorted.length, median: at(0.5), p95: at(0.95), max: sorted.at(-1) ?? 0, over16: sorted.filter((v) => v > 18.7).length }
  }

  // Opens the square and scrolls to its end until `count` cards are loaded.
  async function load(count) {
    const start = performance.now()
    const tab = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '素材广场')
    tab.click()
    await waitFor(() => loaded() > 0)
    for (let idle = 0; loaded() < count; ) {
      const before = loaded()
      scrollTo(end())
      // the grid grows a frame after the page arrives: scroll again until the next page comes
      const grew = await waitFor(() => loaded() > before, 1000).then(() => true, () => false)
      if (grew) idle = 0
      else if (++idle > 30) throw new Error(`stuck at ${before} cards`)
      await nextFrame()
    }
    await nextFrame()
    scrollTo(0)
    await nextFrame()
    return { loaded: loaded(), ms: performance.now() - start, nodes: document.getElementsByTagName('*').length }
  }

  // A narrower container moves every card: the whole grid is placed again.
  async function relayout() {
    const page = document.querySelector('.materials-page')
    const box = grid()
    const height = box.style.height
    const stop = frames()
    const t0 = performance.now()
    page.style.maxWidth = page.style.maxWidth ? '' : '1000px'
    const laidOut = await waitFor(() => box.style.height !== height)
    await nextFrame()
    const framed = performance.now()
    await nextFrame()
    return { laidOut: laidOut - t0, framed: framed - t0, ...summary(stop()) }
  }

  // The next 40 cards, appended at the end of the loaded ones in one answer: the page's next
  // request (for a page of 20) is answered with its page and the one after it.
  async function append(page = 20) {
    const before = loaded()
    if (before % page) throw new Error(`${before} cards loaded: not whole pages of ${page}`)
    const fetch = window.fetch
    window.fetch = async (input, init) => {
      const url = new URL(typeof input === 'string' ? input : input.url, location.href)
      if (!url.pathname.endsWith('/materials/square')) return fetch(input, init)
      window.fetch = fetch
      const pageOf = async (n) => {
        url.searchParams.set('page', String(n))
        return (await fetch(url.href, init)).json()
      }
      const [first, second] = [await pageOf(before / page + 1), await pageOf(before / page + 2)]
      const data = { ...first.data, size: 2 * page, items: [...first.data.items, ...second.data.items] }
      return new Response(JSON.stringify({ ...first, data }), { headers: { 'Content-Type': 'application/json' } })
    }
    const box = grid()
    const height = box.style.height
    const stop = frames()
    scrollTo(end())
    const arrived = await waitFor(() => loaded() > before)
    const placed = await waitFor(() => box.style.height !== height)
    await nextFrame()
    const framed = performance.now()
    await nextFrame()
    scrollTo(0)
    await nextFrame()
    return { added: loaded() - before, placed: placed - arrived, framed: framed - arrived, ...summary(stop()) }
  }

  // Scrolls `step` pixels a frame for `count` frames, down and back up. A square shorter than
  // that is scrolled to and fro short of its end, where the page would load the next page.
  async function scroll(count, step) {
    const view = box()?.clientHeight ?? window.innerHeight
    const turn = Math.max(step, end() - view - 800)
    const fold = (y) => {
      const q = y % (2 * turn)
      return q <= turn ? q : 2 * turn - q
    }
    const stop = frames()
    let nodes = 0
    let y = 0
    for (let i = 0; i < count; i++) {
      y += i < count / 2 ? step : -step
      scrollTo(fold(y))
      await new Promise((resolve) => requestAnimationFrame(resolve))
      if (i % 20 === 0) nodes = Math.max(nodes, document.getElementsByTagName('*').length)
    }
    return { ...summary(stop()), nodes, cards: document.querySelectorAll('.waterfall-cell').length }
  }

  // The floor: a plain striped page the same height, scrolled the same way. Replaces the page.
  async function floor(count, step) {
    const height = end()
    // the app's styles keep the document from scrolling: the plain page scrolls it again
    for (const el of [document.documentElement, document.body]) el.style.cssText = 'overflow: auto; height: auto'
    document.body.innerHTML = `<div style="height:${height}px;background:repeating-linear-gradient(#f3f4f8 0 40px,#e4e6ee 40px 80px)"></div>`
    await nextFrame()
    const stop = frames()
    for (let i = 0; i < count; i++) {
      window.scrollBy(0, i < count / 2 ? step : -step)
      await new Promise((resolve) => requestAnimationFrame(resolve))
    }
    return summary(stop())
  }

  return { load, relayout, append, scroll, floor }
})()
