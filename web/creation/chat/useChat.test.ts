import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { json, mockFetch, type FetchCall } from '@/test_support/testFetch'
import { streamedResponse } from '@/test_support/testStream'
import { limitLocalStorage } from '@/test_support/limitedStorage'
import { unmountAll, withSetup } from '@/test_support/withSetup'

const SESSION_KEY = 'qel.desktop.member-session.v1'
const SESSIONS_KEY = 'qel.desktop.chat.sessions.v1:1'

const models = [
  { id: 'vision', name: '视觉', type: 'inference', sortOrder: 1, supportAttachments: true, inferenceCapabilities: { temperature: { default: 5, max: 1.5 } } },
  { id: 'plain', name: '文本', type: 'inference', sortOrder: 2 },
]

let reply: () => Response
let calls: FetchCall[]

async function setup(fresh = true) {
  if (fresh) vi.resetModules()
  const { useChat } = await import('./useChat')
  const { result } = withSetup(() => useChat({ scrollToBottom: () => undefined }))
  await vi.waitFor(() => expect(result.selector.selectedModelId.value).not.toBe(''))
  return result
}

const pathOf = (c: FetchCall) => new URL(c.url).pathname
const chatBodies = () => calls.filter((c) => pathOf(c).endsWith('/chat/stream')).map((c) => JSON.parse(String(c.body)))
const stored = () => JSON.parse(localStorage.getItem(SESSIONS_KEY) ?? '[]')

const toasts = () => [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent)

function file(name: string, type: string, content: BlobPart = 'x', size?: number): File {
  const f = new File([content], name, { type })
  if (size !== undefined) Object.defineProperty(f, 'size', { value: size })
  return f
}

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  localStorage.setItem(SESSION_KEY, JSON.stringify({ token: 'm', profile: { id: 1 }, quota: { cashBalance: 1 } }))
  reply = () => streamedResponse('data: {"content":"你好"}\n\ndata: {"content":"，世界"}\n\nevent: done\ndata: {}\n\n', [20])
  calls = mockFetch((call) => {
    const path = pathOf(call)
    if (path === '/api/client/models') return json({ code: 200, data: models })
    if (path === '/api/client/account/quota') return json({ code: 200, data: { cashBalance: 0.98 } })
    if (path === '/api/client/account/profile') return json({ code: 200, data: { id: call.headers.Authorization === 'Bearer n' ? 2 : 1 } })
    if (path.endsWith('/chat/stream')) return reply()
    return json({ code: 404, msg: 'no route' })
  })
})
afterEach(() => {
  unmountAll()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('chat page state', () => {
  it('starts with a new conversation, sends, streams the reply in and refreshes the balance', async () => {
    const chat = await setup()
    expect(chat.selected.value?.title).toBe('新会话')
    expect(chat.statusText.value).toBe('当前渠道：视觉')
    chat.input.value = '  第一个问题，比十八个字还要长一些呢啊啊  '
    await chat.send()
    const conversation = chat.selected.value!
    expect(conversation.title).toBe('第一个问题，比十八个字还要长一些呢啊')
    expect(conversation.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', '第一个问题，比十八个字还要长一些呢啊啊'],
      ['assistant', '你好，世界'],
    ])
    expect(chatBodies()).toEqual([{ messages: [{ role: 'user', content: '第一个问题，比十八个字还要长一些呢啊啊' }], temperature: 1.5, modelId: 'vision' }])
    expect(chat.input.value).toBe('')
    expect(stored()[0].messages[1]).toEqual({ id: conversation.messages[1].id, role: 'assistant', content: '你好，世界', images: [] })
    await vi.waitFor(() => expect(JSON.parse(localStorage.getItem(SESSION_KEY)!).quota).toEqual({ cashBalance: 0.98 }))
  })

  it('sends images with the system message and text files inline, and keeps only their names in the history', async () => {
    const chat = await setup()
    chat.input.value = '旧问题'
    await chat.send()
    chat.addFiles([file('a.png', 'image/png', 'PNG'), file('b.png', 'image/png', 'PNG'), file('n.md', '', '# 笔记')])
    chat.input.value = '看图'
    await chat.send()
    const sent = chatBodies()[1].messages
    expect(sent[0]).toMatchObject({ role: 'system' })
    expect(sent.slice(1, 3)).toEqual([
      { role: 'user', content: '旧问题' },
      { role: 'assistant', content: '你好，世界' },
    ])
    expect(sent[3].content.map((p: { type: string }) => p.type)).toEqual(['text', 'image_url', 'image_url'])
    expect(sent[3].content[0].text).toBe('看图\n\n[附件：n.md]\n# 笔记')
    expect(sent[3].content[1].image_url.url).toMatch(/^data:image\/png;base64,/)
    // shown and stored by name and size; the body went only into the request
    expect(chat.selected.value!.messages[2].content).toBe('看图\n\n[附件：n.md（8B）]\n\n[图片附件 2 张]')
    expect(stored()[0].messages[2].content).toBe('看图\n\n[附件：n.md（8B）]\n\n[图片附件 2 张]')
  })

  it('refuses what it cannot send and keeps the input', async () => {
    const chat = await setup()
    chat.addFiles([file('big.bin', '', 'x', 8 * 1024 * 1024 + 1), file('limit.bin', '', 'x', 8 * 1024 * 1024), file('ok.txt', 'text/plain')])
    expect(chat.attachments.value.map((a) => a.name)).toEqual(['limit.bin', 'ok.txt'])

    // a file that cannot be read: nothing is sent, nothing is lost
    const broken = file('gone.txt', 'text/plain')
    broken.text = () => Promise.reject(new Error('NotReadableError'))
    chat.attachments.value = []
    chat.addFiles([broken])
    chat.input.value = '带附件'
    await chat.send()
    expect([chat.input.value, chat.attachments.value.length, chat.selected.value!.messages.length, chat.chat.replying]).toEqual(['带附件', 1, 0, false])

    // a model without attachments drops them
    chat.selector.setModelId('plain')
    await nextTick()
    expect(chat.attachments.value).toEqual([])
    expect(chatBodies()).toEqual([])
  })

  it.each([
    ['an HTTP refusal', () => json({ code: 402, msg: '余额不足，请充值后再试' }, 402)],
    ['an error event in the stream', () => streamedResponse('event: error\ndata: {"message":"余额不足，请充值后再试"}\n\n', [7])],
  ])('a balance refusal (%s) raises the banner and gives the message back for resending', async (_name, answer) => {
    reply = answer
    const chat = await setup()
    chat.input.value = '你好'
    await chat.send()
    expect([chat.balanceAlert.value, chat.balanceAlertText.value]).toEqual([true, '余额不足，请充值后再试'])
    // no reply holding the refusal, the message back in the input, nothing of it stored
    expect(chat.selected.value!.messages).toEqual([])
    expect(chat.selected.value!.title).toBe('新会话')
    expect(chat.input.value).toBe('你好')
    expect(stored()[0].messages).toEqual([])
  })

  it('keeps other failures as the reply', async () => {
    reply = () => json({ code: 500, msg: '模型繁忙' }, 500)
    const chat = await setup()
    chat.input.value = '你好'
    await chat.send()
    expect(chat.selected.value!.messages.map((m) => m.content)).toEqual(['你好', '模型繁忙'])
    expect([chat.balanceAlert.value, chat.input.value]).toEqual([false, ''])
  })

  it('saves 240 ms after the last delta while streaming', async () => {
    let push!: (text: string) => void
    let end!: () => void
    reply = () =>
      new Response(
        new ReadableStream<Uint8Array>({
          start(c) {
            push = (t) => c.enqueue(new TextEncoder().encode(`data: ${JSON.stringify({ content: t })}\n\n`))
            end = () => c.close()
          },
        }),
      )
    const chat = await setup()
    vi.useFakeTimers()
    chat.input.value = '慢慢说'
    const sending = chat.send()
    await vi.waitFor(() => expect(push).toBeTypeOf('function'))
    push('一')
    await vi.advanceTimersByTimeAsync(200)
    push('二')
    await vi.advanceTimersByTimeAsync(200)
    expect(stored()[0].messages[1].content).toBe('')
    await vi.advanceTimersByTimeAsync(40)
    expect(stored()[0].messages[1].content).toBe('一二')
    end()
    await sending
  })

  it('pins, deletes and selects as the list shows them', async () => {
    const chat = await setup()
    const first = chat.selected.value!.id
    chat.newConversation()
    const second = chat.selected.value!.id
    chat.newConversation()
    const third = chat.selected.value!.id
    chat.togglePin(first)
    expect(chat.ordered.value.map((c) => c.id)).toEqual([first, third, second])
    expect(chat.chat.selectedId).toBe(first)
    // the one now at the deleted one's place in the stored order, else the last
    chat.remove(third)
    chat.select(second)
    chat.remove(second)
    expect(chat.chat.selectedId).toBe(first)
    chat.newConversation()
    chat.select(first)
    chat.remove(first)
    expect(chat.ordered.value.map((c) => c.title)).toEqual(['新会话'])
    chat.remove(chat.chat.selectedId)
    expect(chat.chat.conversations).toHaveLength(1)
    expect(chat.selected.value!.title).toBe('新会话')
    expect(stored()).toHaveLength(1)
  })
})

describe('chat with the platform unreachable', () => {
  it('says the network text and keeps the chosen channel', async () => {
    localStorage.setItem('qel.desktop.chat.model.v1', 'plain')
    mockFetch(() => Promise.reject(new TypeError('Failed to fetch')))
    const chat = await setup()
    await vi.waitFor(() => expect(chat.selector.loadError.value).not.toBe(''))
    expect([chat.statusText.value, chat.selector.selectedModelId.value]).toEqual(['网络连接失败，请检查网络后重试', 'plain'])
    expect(localStorage.getItem('qel.desktop.chat.model.v1')).toBe('plain')
  })
})

describe('stored conversations of a member', () => {
  // what the web view holds for the whole origin, in characters
  const ORIGIN_CHARS = 5_200_000
  const storedSession = () => JSON.parse(localStorage.getItem(SESSION_KEY)!)

  it('a conversation with a large text attachment survives a reload with its messages, and the session still fits', async () => {
    limitLocalStorage(ORIGIN_CHARS)
    const chat = await setup()
    chat.addFiles([file('big.txt', 'text/plain', 'x'.repeat(7_900_000))])
    chat.input.value = '总结附件'
    await chat.send()
    // the body went out with the request
    expect(chatBodies()[0].messages[0].content).toHaveLength('总结附件\n\n[附件：big.txt]\n'.length + 7_900_000)
    chat.input.value = '再问一句'
    await chat.send()
    await vi.waitFor(() => expect(storedSession().quota).toEqual({ cashBalance: 0.98 }))
    unmountAll()

    const reloaded = await setup()
    expect(reloaded.selected.value!.messages.map((m) => m.content)).toEqual([
      '总结附件\n\n[附件：big.txt（7.5MB）]',
      '你好，世界',
      '再问一句',
      '你好，世界',
    ])
    expect(toasts()).toEqual([])
  })

  it('a refused write keeps the conversation in memory, says so once, and leaves the session stored', async () => {
    limitLocalStorage(ORIGIN_CHARS, (key) => key === SESSIONS_KEY)
    const chat = await setup()
    for (const text of ['一', '二']) {
      chat.input.value = text
      await chat.send()
    }
    expect(chat.selected.value!.messages.map((m) => m.content)).toEqual(['一', '你好，世界', '二', '你好，世界'])
    expect(toasts()).toEqual(['会话保存失败：本机存储空间不足，最近的消息只保留到关闭窗口前'])
    expect(localStorage.getItem(SESSIONS_KEY)).toBeNull()
    await vi.waitFor(() => expect(storedSession()).toMatchObject({ token: 'm', quota: { cashBalance: 0.98 } }))
  })

  it('another member sees none of them; a reply that ends after the change goes to its own member', async () => {
    let push!: (text: string) => void
    let end!: () => void
    reply = () =>
      new Response(
        new ReadableStream<Uint8Array>({
          start(c) {
            push = (t) => c.enqueue(new TextEncoder().encode(`data: ${JSON.stringify({ content: t })}\n\n`))
            end = () => c.close()
          },
        }),
      )
    const chat = await setup()
    const { memberSession } = await import('@/core/env')
    chat.input.value = '我的问题'
    const sending = chat.send()
    await vi.waitFor(() => expect(push).toBeTypeOf('function'))
    push('答')
    await vi.waitFor(() => expect(chat.selected.value!.messages[1].content).toBe('答'))

    memberSession.value = { token: 'n', profile: { id: 2 }, quota: null }
    expect(chat.chat.conversations).toEqual([])
    push('案')
    end()
    await sending
    unmountAll()
    const other = await setup(false)
    expect(other.chat.conversations.map((c) => c.messages.length)).toEqual([0])
    expect(JSON.parse(localStorage.getItem('qel.desktop.chat.sessions.v1:2')!)[0].messages).toEqual([])

    unmountAll()
    memberSession.value = { token: 'm', profile: { id: 1 }, quota: null }
    const back = await setup(false)
    expect(back.selected.value!.messages.map((m) => m.content)).toEqual(['我的问题', '答案'])
  })
})
