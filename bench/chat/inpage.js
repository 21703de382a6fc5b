// Installed into the app's page by both runners (chromium and the real window);
// everything is timed with the page's own clock.
window.__chatBench = (() => {
  const MARKER = '末条消息标记'

  // After the frame that follows: the page's own frame work (its scroll) has run.
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))

  // Resolves at the first DOM change after which `test` holds.
  function waitFor(test, timeout = 60000) {
    return new Promise((resolve, reject) => {
      if (test()) return resolve()
      const observer = new MutationObserver(() => {
        if (!test()) return
        observer.disconnect()
        clearTimeout(timer)
        resolve()
      })
      observer.observe(document.body, { childList: true, subtree: true, characterData: true })
      const timer = setTimeout(() => {
        observer.disconnect()
        reject(new Error('timed out'))
      }, timeout)
    })
  }

  const reply = (i) =>
    `## 第 ${i} 个回答\n\n这是一段**加粗**的说明，带有 \`inline\` 代码和 *强调*。\n\n` +
    `1. 第一步：准备数据\n   - 子项 A\n   - 子项 B\n2. 第二步：运行\n\n> 引用的一句话。\n\n` +
    "```ts\nconst value = compute(" + i + ")\nconsole.log(value)\n```\n\n收尾的一段文字，稍微长一点，让这条消息像真实的回答。"

  // A stored conversation of `count` messages; the last one carries the marker.
  function seed(count) {
    const messages = []
    for (let i = 0; i < count; i++) {
      const user = i % 2 === 0
      messages.push({ id: `msg_${i}`, role: user ? 'user' : 'assistant', content: user ? `第 ${i} 个问题：怎样做这件事？` : reply(i), images: [] })
    }
    messages[count - 1].content += `\n\n${MARKER}`
    const conversation = { id: 'chat_bench_1', title: '长会话', updatedAt: new Date().toISOString(), messages }
    // the signed-in member's own list
    const member = JSON.parse(localStorage.getItem('qel.desktop.member-session.v1')).profile.id
    localStorage.setItem(`qel.desktop.chat.sessions.v1:${member}`, JSON.stringify([conversation]))
    return JSON.stringify(conversation).length
  }

  const messages = () => document.querySelector('[data-test="messages"]')

  // From another page of the app to the chat page by the side navigation.
  async function open() {
    const link = document.querySelector('a[href="/chat"]')
    const t0 = performance.now()
    link.click()
    await waitFor(() => {
      const all = document.querySelectorAll('.message')
      return all.length > 0 && all[all.length - 1].textContent.includes(MARKER)
    })
    void messages().scrollHeight
    const laidOut = performance.now() - t0
    await nextFrame()
    return { laidOut, framed: performance.now() - t0, rendered: document.querySelectorAll('.message').length }
  }

  const piece = (i) => (i % 25 === 24 ? '\n\n' : i % 7 === 0 ? '**重点** ' : `词${i} `)

  // Sends a message whose reply comes from a stream fed here: each delta is
  // timed from its bytes to the page's updated, laid-out text.
  async function stream(deltas) {
    let controller
    const realFetch = window.fetch
    window.fetch = (url, init) =>
      String(url).includes('/chat/stream')
        ? Promise.resolve(new Response(new ReadableStream({ start: (c) => void (controller = c) }), { status: 200 }))
        : realFetch(url, init)
    try {
      const input = document.querySelector('.composer textarea')
      input.value = '基准测试'
      input.dispatchEvent(new Event('input'))
      await nextFrame()
      document.querySelector('.send').click()
      await waitFor(() => controller && document.querySelector('.message.assistant .streaming'))
      await nextFrame()
      const encoder = new TextEncoder()
      const times = []
      for (let i = 0; i < deltas; i++) {
        const el = document.querySelector('.streaming')
        const before = el.textContent
        const t0 = performance.now()
        controller.enqueue(encoder.encode(`data: ${JSON.stringify({ content: piece(i) })}\n\n`))
        await waitFor(() => el.textContent !== before)
        void messages().scrollHeight
        times.push(performance.now() - t0)
        await nextFrame()
      }
      const t0 = performance.now()
      controller.enqueue(encoder.encode('event: done\ndata: {}\n\n'))
      controller.close()
      await waitFor(() => !document.querySelector('.streaming'))
      void messages().scrollHeight
      const finished = performance.now() - t0
      return { ...summary(times), finished }
    } finally {
      window.fetch = realFetch
    }
  }

  // Scrolls up until every stored message is in the page (as a member reading
  // the whole history would), then back to the end.
  async function expand(total) {
    for (let i = 0; i < 500 && document.querySelectorAll('.message').length < total; i++) {
      messages().scrollTop = 0
      await nextFrame()
    }
    messages().scrollTop = messages().scrollHeight
    await nextFrame()
    return document.querySelectorAll('.message').length
  }

  function summary(times) {
    const sorted = [...times].sort((a, b) => a - b)
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
    return { deltas: times.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1], overFrame: times.filter((t) => t > 16).length }
  }

  return { seed, open, stream, expand }
})()
