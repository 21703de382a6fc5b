// Installed into the app's page by both runners (chromium and the real window); every figure
// is taken with the page's own clock.
window.__routesBench = (() => {
  const CHAT_MARKER = '末条消息标记'
  const IMAGE = 'http://127.0.0.1:8030/assets/wechat-service-qr.png'

  // What shows that a route's page is there: its main content, not just its frame.
  const CONTENT = {
    '/chat': () => {
      const all = document.querySelectorAll('.chat-page .message')
      return all.length > 0 && all[all.length - 1].textContent.includes(CHAT_MARKER)
    },
    '/image': () => document.querySelectorAll('.image-page .history-entry').length >= 80,
    '/video': () => document.querySelectorAll('.video-page .history-entry').length >= 80,
    '/history': () => document.querySelectorAll('.records .item').length >= 50,
    '/oral': '.oral .head',
    '/short-drama': '.drama-page .page-head',
    '/workbench': '.workbench [data-step="1"]',
    '/video-editor': '.workbench [data-step="1"]',
    '/publish': '.publish .body',
    '/materials': '.materials-page .page-head',
    '/resources': '.resources .cards',
    '/voice-manager': '.resources .cards',
    '/avatar-manager': '.resources .cards',
  }

  const visible = (el) => !!el && el.getBoundingClientRect().height > 0

  function shown(path) {
    const [route, query] = path.split('?')
    const test = CONTENT[route]
    if (typeof test === 'function') return test()
    if (test) return visible(document.querySelector(test))
    if (route === '/settings') return !!query && visible(document.querySelector('.settings-panel > *'))
    const page = document.querySelector('.shell-content > *')
    return !stale.has(page) && visible(page)
  }

  // the page that was there before an open
  let stale = new Set()

  // Resolves at the first DOM change (or frame) after which `test` holds.
  function waitFor(test, timeout = 60000) {
    return new Promise((resolve, reject) => {
      let frame = 0
      const finish = () => {
        observer.disconnect()
        cancelAnimationFrame(frame)
        clearTimeout(timer)
        resolve()
      }
      const check = () => test() && finish()
      const observer = new MutationObserver(check)
      const tick = () => {
        check()
        frame = requestAnimationFrame(tick)
      }
      const timer = setTimeout(() => {
        observer.disconnect()
        cancelAnimationFrame(frame)
        reject(new Error('timed out'))
      }, timeout)
      if (test()) return finish()
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true })
      frame = requestAnimationFrame(tick)
    })
  }

  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))

  // Long tasks where the engine reports them (chromium; WebKit has none).
  const longTasks = []
  try {
    new PerformanceObserver((list) => longTasks.push(...list.getEntries())).observe({ type: 'longtask', buffered: false })
  } catch {
    // not supported
  }

  function stored(key, value, member) {
    localStorage.setItem(`${key}:${member}`, JSON.stringify(value))
  }

  const reply = (i) =>
    `## 第 ${i} 个回答\n\n这是一段**加粗**的说明，带有 \`inline\` 代码和 *强调*。\n\n` +
    `1. 第一步：准备数据\n   - 子项 A\n   - 子项 B\n2. 第二步：运行\n\n> 引用的一句话。\n\n` +
    '```ts\nconst value = compute(' + i + ')\nconsole.log(value)\n```\n\n收尾的一段文字，稍微长一点，让这条消息像真实的回答。'

  // Full stored histories of the signed-in member: 80 image and 80 video records, 50
  // production records, a conversation of 2,000 messages.
  function seed() {
    const member = JSON.parse(localStorage.getItem('qel.desktop.member-session.v1')).profile.id
    const day = Date.UTC(2026, 11, 1)
    const base = (i) => ({
      id: `bench_${i}`, taskId: `task_bench_${i}`, status: 'success', progress: 100, progressMessage: '', error: '',
      prompt: `第 ${i} 条描述词：晨光里的一座小城，街道、行人和远山，细节丰富`, createdAt: new Date(day - i * 3600e3).toISOString(),
    })
    const images = []
    const videos = []
    for (let i = 0; i < 80; i++) {
      images.push({ ...base(i), mode: 'text2image', size: '1024x1024', resolution: '1k', quality: 'medium', outputFormat: 'png', count: 2,
        images: [{ url: `${IMAGE}?bench=${i}a` }, { url: `${IMAGE}?bench=${i}b` }] })
      videos.push({ ...base(i), mode: 'text2video', negativePrompt: '', resolution: '720p', aspectRatio: '16:9', duration: '5', seed: '',
        modelId: '', videoUrl: `http://127.0.0.1:8030/media/bench-${i}.mp4` })
    }
    stored('qel.desktop.image.history.v1', images, member)
    stored('qel.desktop.video.history.v1', videos, member)
    const productions = []
    for (let i = 0; i < 50; i++) {
      const t = new Date(day - i * 3600e3)
      productions.push({ id: String(t.getTime()), time: t.toLocaleString('zh-CN', { hour12: false }), kind: i % 3 ? 'step5_edit' : 'step4_generate',
        status: i % 7 ? 'success' : 'failed', script: `第 ${i} 条口播文案`, prompt: '', speakerId: '', audioUrl: '', videoUrl: '',
        extractedText: '', rewrittenText: `第 ${i} 条改写后的文案` })
    }
    stored('qel.desktop.live.agent.history.v1', productions, member)
    const messages = []
    for (let i = 0; i < 2000; i++) {
      const user = i % 2 === 0
      messages.push({ id: `msg_${i}`, role: user ? 'user' : 'assistant', content: user ? `第 ${i} 个问题：怎样做这件事？` : reply(i), images: [] })
    }
    messages[1999].content += `\n\n${CHAT_MARKER}`
    stored('qel.desktop.chat.sessions.v1', [{ id: 'chat_bench_1', title: '长会话', updatedAt: new Date().toISOString(), messages }], member)
  }

  const router = () => document.querySelector('#app').__vue_app__.config.globalProperties.$router

  // WebKit refuses a 101st history entry change within 10 s, and the router then loads the
  // address as a new page; a router navigation makes two (the scroll position kept, the entry
  // added), so the bench holds itself to 40 navigations in any 10 s, outside the timed part.
  const pushes = []
  async function room() {
    for (;;) {
      while (pushes.length && performance.now() - pushes[0] > 10000) pushes.shift()
      if (pushes.length < 40) break
      await new Promise((resolve) => setTimeout(resolve, 10050 - (performance.now() - pushes[0])))
    }
    pushes.push(performance.now())
  }

  // Every page of the router table: each route with a component (redirects, parameters and the
  // sign-in page left out), the settings page once per panel.
  function routes() {
    const out = []
    for (const r of router().getRoutes()) {
      if (r.redirect || r.path.includes(':') || r.path === '/login') continue
      if (r.path === '/settings') for (const p of ['profile', 'referral', 'agent', 'about']) out.push(`/settings?panel=${p}`)
      else out.push(r.path)
    }
    return out.sort()
  }

  // From wherever the window is to `path` by the router, as a click on a link does: the time to
  // the route's main content in the DOM and laid out, and to the frame after it.
  async function open(path) {
    await room()
    const resourcesBefore = performance.getEntriesByType('resource').length
    longTasks.length = 0
    stale = new Set(document.querySelectorAll('.shell-content > *'))
    const t0 = performance.now()
    router().push(path)
    await waitFor(() => shown(path))
    void document.body.offsetHeight
    const shownAt = performance.now() - t0
    await nextFrame()
    const framed = performance.now() - t0
    const chunks = performance.getEntriesByType('resource').slice(resourcesBefore).filter((e) => /\.(js|css)(\?|$)/.test(e.name))
    return {
      shown: shownAt, framed,
      chunks: chunks.length,
      chunkMs: chunks.reduce((end, e) => Math.max(end, e.responseEnd - t0), 0),
      longTasks: longTasks.length,
      longMs: longTasks.reduce((sum, e) => sum + e.duration, 0),
    }
  }

  // Leaves for a page that is none of the measured ones (the catch-all's).
  async function away() {
    await room()
    await router().push('/bench-away')
    await nextFrame()
  }

  return { seed, routes, open, away }
})()
