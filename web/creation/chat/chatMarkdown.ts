// The small Markdown subset of chat replies. Every piece of text is escaped
// before it is marked up, so a reply can never inject markup.

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
}

function isSingleStar(text: string, at: number): boolean {
  return text[at] === '*' && text[at - 1] !== '*' && text[at + 1] !== '*'
}

function nextSingleStar(text: string, from: number): number {
  for (let at = text.indexOf('*', from); at !== -1; at = text.indexOf('*', at + 1)) {
    if (isSingleStar(text, at)) return at
  }
  return -1
}

// Bold and italic only; an unclosed pair leaves the rest as plain text.
export function renderInline(text: string): string {
  let out = ''
  let at = 0
  while (at < text.length) {
    const bold = text.indexOf('**', at)
    const single = nextSingleStar(text, at)
    if (bold === -1 && single === -1) break
    const isBold = bold !== -1 && (single === -1 || bold < single)
    const open = isBold ? bold : single
    const width = isBold ? 2 : 1
    const close = text.indexOf(isBold ? '**' : '*', open + width)
    if (close === -1) break
    const tag = isBold ? 'strong' : 'em'
    out += escapeHtml(text.slice(at, open)) + `<${tag}>${escapeHtml(text.slice(open + width, close))}</${tag}>`
    at = close + width
  }
  return out + escapeHtml(text.slice(at))
}

const RULE = /^[-*_]{3,}$/
const HEADING_START = /^#{1,6}\s/
const HEADING = /^(#{1,6})\s+(\S.*)$/
const ORDERED = /^(\s*)\d+\.\s+(.*)$/
const UNORDERED = /^(\s*)[-*+]\s+(.*)$/

interface ListLine {
  indent: number
  ordered: boolean
  text: string
}

function listLine(line: string): ListLine | null {
  const ordered = ORDERED.exec(line)
  if (ordered) return { indent: ordered[1].length, ordered: true, text: ordered[2] }
  const unordered = UNORDERED.exec(line)
  if (unordered) return { indent: unordered[1].length, ordered: false, text: unordered[2] }
  return null
}

function startsBlock(line: string): boolean {
  return RULE.test(line.trim()) || HEADING_START.test(line) || line.startsWith('>') || listLine(line) !== null
}

// One list from `start`; returns its HTML and the first line after it.
function renderList(lines: string[], start: number): { html: string; next: number } {
  const first = listLine(lines[start])!
  const items: string[] = []
  let at = start
  while (at < lines.length) {
    const line = listLine(lines[at])
    if (!line) break
    if (line.indent === first.indent && line.ordered === first.ordered) {
      items.push(renderInline(line.text))
      at++
    } else if (line.indent > first.indent && items.length) {
      const nested = renderList(lines, at)
      items[items.length - 1] += nested.html
      at = nested.next
    } else {
      break
    }
  }
  const tag = first.ordered ? 'ol' : 'ul'
  const body = items.map((item) => `<li class="md-li">${item}</li>`).join('')
  return { html: `<${tag} class="md-${tag}">${body}</${tag}>`, next: at }
}

export function renderChatMarkdown(text: string): string {
  const lines = text.replace(/\r\n/g, '\n').split('\n')
  const blocks: string[] = []
  let at = 0
  while (at < lines.length) {
    const line = lines[at]
    if (!line.trim()) {
      at++
    } else if (RULE.test(line.trim())) {
      blocks.push('<hr class="md-hr">')
      at++
    } else if (HEADING_START.test(line)) {
      // a bare "# " starts a block but holds no heading: nothing is shown for it
      const heading = HEADING.exec(line.trimEnd())
      if (heading) {
        const level = heading[1].length
        blocks.push(`<h${level} class="md-h md-h${level}">${renderInline(heading[2])}</h${level}>`)
      }
      at++
    } else if (line.startsWith('>')) {
      const quoted: string[] = []
      for (; at < lines.length && lines[at].startsWith('>'); at++) quoted.push(renderInline(lines[at].replace(/^> ?/, '')))
      blocks.push(`<blockquote class="md-blockquote">${quoted.join('<br>')}</blockquote>`)
    } else if (listLine(line)) {
      const list = renderList(lines, at)
      blocks.push(list.html)
      at = list.next
    } else {
      const paragraph: string[] = []
      for (; at < lines.length && lines[at].trim() && !startsBlock(lines[at]); at++) paragraph.push(renderInline(lines[at]))
      blocks.push(`<p class="md-p">${paragraph.join('<br>')}</p>`)
    }
  }
  return blocks.join('')
}

export type MessageSegment =
  | { type: 'text'; text: string }
  | { type: 'inline'; text: string }
  | { type: 'code'; lang: string; code: string }

const FENCE = /(```|''')([A-Za-z0-9_+#.-]*)\n?([\s\S]*?)\1/g
const INLINE_CODE = /`([^`\n]+)`/g

function splitInline(text: string, into: MessageSegment[]): void {
  let last = 0
  for (const match of text.matchAll(INLINE_CODE)) {
    if (match.index > last) into.push({ type: 'text', text: text.slice(last, match.index) })
    into.push({ type: 'inline', text: match[1] })
    last = match.index + match[0].length
  }
  if (last < text.length) into.push({ type: 'text', text: text.slice(last) })
}

export function splitMessageSegments(content: string): MessageSegment[] {
  const segments: MessageSegment[] = []
  let last = 0
  for (const match of content.matchAll(FENCE)) {
    splitInline(content.slice(last, match.index), segments)
    segments.push({ type: 'code', lang: match[2].trim(), code: match[3].trimEnd() })
    last = match.index + match[0].length
  }
  splitInline(content.slice(last), segments)
  return segments.length ? segments : [{ type: 'text', text: content }]
}

// Display blocks: code blocks stand alone; a run of text and inline code is one
// Markdown block, the inline code set in the flow of its paragraph. Private-use
// characters hold the code's place while the text is rendered (they survive
// escaping and mean nothing to the renderer).
export type DisplayBlock = { type: 'html'; html: string } | { type: 'code'; lang: string; code: string }

const HOLD_OPEN = '\uE000'
const HOLD_CLOSE = '\uE001'
const HOLD = /\uE000(\d+)\uE001/g

export function messageBlocks(content: string): DisplayBlock[] {
  const blocks: DisplayBlock[] = []
  let run: MessageSegment[] = []
  const flush = () => {
    if (!run.length) return
    const codes: string[] = []
    const text = run
      .map((s) => (s.type === 'inline' ? HOLD_OPEN + (codes.push(s.text) - 1) + HOLD_CLOSE : s.type === 'text' ? s.text.replace(/[\uE000\uE001]/g, '') : ''))
      .join('')
    const html = renderChatMarkdown(text).replace(HOLD, (_m, i: string) => `<code class="md-code">${escapeHtml(codes[Number(i)])}</code>`)
    blocks.push({ type: 'html', html })
    run = []
  }
  for (const segment of splitMessageSegments(content)) {
    if (segment.type === 'code') {
      flush()
      blocks.push(segment)
    } else {
      run.push(segment)
    }
  }
  flush()
  return blocks
}
