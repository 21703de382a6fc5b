import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { normalizeOnlineModel } from '../tasks'
import { memberSession } from '@/core/session'
import { mockFetch } from '@/test_support/testFetch'
import { streamedResponse } from '@/test_support/testStream'
import {
  IMAGE_SYSTEM_PROMPT,
  attachmentKind,
  buildContent,
  chatTemperature,
  conversationTitle,
  conversationToSend,
  displayText,
  formatSize,
  type ChatConversation,
  type ChatMessage,
} from './chatContent'
import { setStorageMember } from '@/core/storage'
import {
  CONVERSATION_CHARS,
  SESSIONS_KEY,
  STORED_CHAT_CHARS,
  conversationOrder,
  loadConversations,
  saveConversations,
} from './chatStore'
import { streamChat } from './streamChat'

afterEach(() => {
  vi.unstubAllGlobals()
  localStorage.clear()
  memberSession.value = null
})

describe('attachments and content', () => {
  it.each([
    ['notes.MD', '', 'text'],
    ['a.bin', 'text/plain', 'text'],
    ['x.yml', 'application/octet-stream', 'text'],
    ['p.png', 'image/png', 'image'],
    ['doc.pdf', 'application/pdf', 'other'],
  ])('%s (%s) is %s', (name, type, kind) => {
    expect(attachmentKind(name, type)).toBe(kind)
  })

  it.each([
    [1023, '1023B'],
    [1024, '1.0KB'],
    [1536, '1.5KB'],
    [1024 * 1024, '1.0MB'],
    [3 * 1024 * 1024, '3.0MB'],
  ])('size %d reads %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })

  it('sends two images as a three-part list and shows the text with the image count', () => {
    const content = buildContent('比较一下', [
      { name: 'a.png', size: 10, kind: 'image', dataUrl: 'data:image/png;base64,AA' },
      { name: 'b.png', size: 10, kind: 'image', dataUrl: 'data:image/png;base64,BB' },
    ])
    expect(content).toEqual([
      { type: 'text', text: '比较一下' },
      { type: 'image_url', image_url: { url: 'data:image/png;base64,AA' } },
      { type: 'image_url', image_url: { url: 'data:image/png;base64,BB' } },
    ])
    expect(displayText(content)).toBe('比较一下\n\n[图片附件 2 张]')
    expect(displayText(buildContent('', [{ name: 'a.png', size: 1, kind: 'image', dataUrl: 'd' }]))).toBe('请分析附件内容\n\n[图片附件 1 张]')
  })

  it('inlines text attachments and lists the unparsed ones', () => {
    const content = buildContent('  看看 ', [
      { name: 'n.txt', size: 3, kind: 'text', text: '正文' },
      { name: 'a.pdf', size: 2048, kind: 'other' },
      { name: 'b.zip', size: 10, kind: 'other' },
    ])
    expect(content).toBe('看看 \n\n[附件：n.txt]\n正文\n\n[未解析附件]\n- a.pdf（2.0KB）\n- b.zip（10B）')
  })

  it('puts the system message first when an image is sent, and sends display text to a model without attachments', () => {
    const user: ChatMessage = { id: '1', role: 'user', content: '图\n\n[图片附件 1 张]', apiContent: [{ type: 'text', text: '图' }, { type: 'image_url', image_url: { url: 'data:x' } }], images: [] }
    const old: ChatMessage = { id: '0', role: 'assistant', content: '之前的回答', images: [] }
    expect(conversationToSend([old, user], true)).toEqual([
      { role: 'system', content: IMAGE_SYSTEM_PROMPT },
      { role: 'assistant', content: '之前的回答' },
      { role: 'user', content: user.apiContent },
    ])
    expect(conversationToSend([old, user], false)).toEqual([
      { role: 'assistant', content: '之前的回答' },
      { role: 'user', content: '图\n\n[图片附件 1 张]' },
    ])
  })

  it.each([
    ['hello world, this is long', undefined, 'hello world, this '],
    ['', 'report.pdf', 'report.pdf'],
    ['问题', 'report.pdf', '问题'],
    ['', undefined, '附件交流'],
    ['😀'.repeat(20), undefined, '😀'.repeat(18)],
  ])('title of %j', (input, attachment, title) => {
    expect(conversationTitle(input, attachment)).toBe(title)
  })

  it.each([
    [undefined, 0.7],
    [{ default: 3 }, 2],
    [{ default: 0.2, min: 0.5, max: 1 }, 0.5],
    [{ enabled: false, default: 3 }, 3],
    [{ default: 'x' }, 0.7],
  ])('temperature from %j is %d', (temperature, value) => {
    const model = normalizeOnlineModel({ id: 'm', inferenceCapabilities: temperature === undefined ? undefined : { temperature } })
    expect(chatTemperature(model)).toBe(value)
  })
})

describe('stored conversations', () => {
  const KEY = `${SESSIONS_KEY}:1`
  beforeEach(() => setStorageMember('1'))
  const conversation = (n: number, extra: Partial<ChatConversation> = {}): ChatConversation => ({
    id: `chat_${n}`,
    title: `会话${n}`,
    updatedAt: new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString(),
    messages: [{ id: `msg_${n}`, role: 'user', content: 'hi', apiContent: [{ type: 'text', text: 'hi' }], images: [] }],
    ...extra,
  })

  it('writes the 50 newest-created with exactly the message fields, and reads them back', () => {
    const all = Array.from({ length: 51 }, (_, i) => conversation(51 - i))
    saveConversations(all)
    const stored = JSON.parse(localStorage.getItem(KEY)!)
    expect(stored).toHaveLength(50)
    expect(stored.at(-1).id).toBe('chat_2')
    expect(Object.keys(stored[0].messages[0])).toEqual(['id', 'role', 'content', 'images'])
    expect(loadConversations()[0]).toEqual({ ...conversation(51), messages: [{ id: 'msg_51', role: 'user', content: 'hi', images: [] }] })
  })

  it.each(['not json', '{"a":1}', '[1, {"id": ""}, {"id": "c", "messages": [{"role": "x"}, {"role": "assistant"}]}]'])(
    'reads %s leniently',
    (raw) => {
      localStorage.setItem(KEY, raw)
      const read = loadConversations()
      expect(read.length <= 1).toBe(true)
      if (read.length) expect(read[0]).toEqual({ id: 'c', title: '新会话', updatedAt: '', messages: [{ id: '', role: 'assistant', content: '', images: [] }] })
    },
  )

  const message = (n: number, content: string): ChatMessage => ({ id: `m${n}`, role: n % 2 ? 'assistant' : 'user', content, images: [] })
  const storedText = () => localStorage.getItem(KEY)!
  // six of them fit in one conversation, seven do not
  const LONG = Math.floor(CONVERSATION_CHARS / 6.5)

  it.each([
    // messages of a conversation: the oldest go first, whole
    ['ten long messages', Array.from({ length: 10 }, (_, i) => message(i, `${i}`.repeat(LONG))), ['m4', 'm5', 'm6', 'm7', 'm8', 'm9'], LONG],
    // a newest message too long by itself keeps its beginning; line breaks count as stored, escaped
    ['one message too long', [message(0, 'old'), message(1, 'ab\n'.repeat(CONVERSATION_CHARS / 2))], ['m1'], undefined],
  ])('one conversation keeps what fits in its bound: %s', (_, messages, ids, length) => {
    saveConversations([conversation(1, { messages })])
    const [stored] = JSON.parse(storedText())
    expect(stored.messages.map((m: ChatMessage) => m.id)).toEqual(ids)
    expect(storedText().length).toBeLessThanOrEqual(CONVERSATION_CHARS + 2)
    if (length) expect(stored.messages[0].content).toHaveLength(length)
    else expect(messages.at(-1)!.content.startsWith(stored.messages[0].content)).toBe(true)
  })

  it('all conversations together keep within their bound, the newest-created first', () => {
    const full = (n: number) => conversation(n, { messages: [message(0, 'x'.repeat(CONVERSATION_CHARS - 200))] })
    const count = Math.ceil(STORED_CHAT_CHARS / CONVERSATION_CHARS) + 2
    saveConversations(Array.from({ length: count }, (_, i) => full(count - i)))
    const stored = JSON.parse(storedText())
    expect(storedText().length).toBeLessThanOrEqual(STORED_CHAT_CHARS)
    expect(stored.length).toBe(Math.floor(STORED_CHAT_CHARS / CONVERSATION_CHARS))
    expect(stored[0].id).toBe(`chat_${count}`)
  })

  it('lists pinned first (latest pin on top), then by last change', () => {
    const list = [
      conversation(1),
      conversation(2, { pinnedAt: '2026-02-01T00:00:00.000Z' }),
      conversation(3),
      conversation(4, { pinnedAt: '2026-03-01T00:00:00.000Z' }),
    ]
    expect(conversationOrder(list).map((c) => c.id)).toEqual(['chat_4', 'chat_2', 'chat_3', 'chat_1'])
  })
})

describe('streamChat', () => {
  async function run(response: Response) {
    const calls = mockFetch(() => response)
    const out: string[] = []
    await streamChat({ messages: [{ role: 'user', content: 'hi' }], temperature: 0.7, modelId: 'm' }, (d) => out.push(d), (e) => out.push(`!${e}`))
    return { out, calls }
  }

  it('reads deltas across chunks cut mid-character, with every event rule', async () => {
    const text =
      'data: {"content":" 你好"}\n\n' +
      'data:   plain  \n\n' +
      'event: delta\ndata: {"content":"！"}\n\n' +
      'event: error\ndata: {"message":"额度不足"}\n\n' +
      'event: error\ndata: not json\n\n' +
      'event: error\ndata: {}\n\n' +
      'data: {"content":""}\n\n' +
      'data: 42\n\n' +
      'event: message\n\n' +
      'data: {"content":"后"}\ndata: {"content":"x"}\n\n' +
      'event: done\ndata: {}\n\n' +
      'data: {"content":"never"}\n\n'
    const { out, calls } = await run(streamedResponse(text, [12, 13, 14, 60, 61]))
    expect(out).toEqual([' 你好', 'plain', '！', '!额度不足', '!模型请求失败', '42', '后'])
    expect(JSON.parse(String(calls[0].body))).toEqual({ messages: [{ role: 'user', content: 'hi' }], temperature: 0.7, modelId: 'm' })
  })

  it('adds a JSON string as its value, nothing for null, numbers and words as their text', async () => {
    const { out } = await run(streamedResponse('data: "引号内"\n\ndata: null\n\ndata: ""\n\ndata: true\n\ndata: -1.5\n\n'))
    expect(out).toEqual(['引号内', 'true', '-1.5'])
  })

  it('completes without done and drops an unterminated last block', async () => {
    const { out } = await run(streamedResponse('data: {"content":"a"}\n\ndata: {"content":"b"}'))
    expect(out).toEqual(['a'])
  })

  it.each([
    [() => new Response(JSON.stringify({ code: 402, msg: '余额不足，请充值' }), { status: 402 }), '余额不足，请充值'],
    [() => new Response('<html>', { status: 500 }), '请求失败 (HTTP 500)'],
    [() => new Response(null, { status: 204 }), '当前环境不支持流式响应'],
    // as browsers hand a 204: an empty body stream
    [() => new Response(new ReadableStream({ start: (c) => c.close() }), { status: 204 }), '当前环境不支持流式响应'],
  ])('fails for a refused or bodiless answer', async (response, message) => {
    await expect(run(response())).rejects.toThrow(message)
  })
})
