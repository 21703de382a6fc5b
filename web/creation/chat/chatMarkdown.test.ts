import { describe, expect, it } from 'vitest'
import { messageBlocks, renderChatMarkdown, renderInline, splitMessageSegments } from './chatMarkdown'

describe('renderInline', () => {
  it.each([
    ['plain', 'abc', 'abc'],
    ['bold holding a single asterisk', '**a*b**', '<strong>a*b</strong>'],
    ['lone asterisk starts italic to the next one', 'x * y * z', 'x <em> y </em> z'],
    ['unclosed bold stays plain', '**abc', '**abc'],
    ['unclosed italic stays plain', 'a *b', 'a *b'],
    ['bold then italic', '**b** and *i*', '<strong>b</strong> and <em>i</em>'],
    ['escapes every piece', '<b>"&"</b> **<i>**', '&lt;b&gt;&quot;&amp;&quot;&lt;/b&gt; <strong>&lt;i&gt;</strong>'],
    ['no other markup', '_u_ [a](b) ![i](j)', '_u_ [a](b) ![i](j)'],
  ])('%s', (_name, text, html) => {
    expect(renderInline(text)).toBe(html)
  })
})

describe('renderChatMarkdown', () => {
  it.each([
    ['paragraph lines joined by a line break, blank lines skipped', 'a\r\nb\n\n\nc', '<p class="md-p">a<br>b</p><p class="md-p">c</p>'],
    ['rules of any mix', '---\n*_*\n--', '<hr class="md-hr"><hr class="md-hr"><p class="md-p">--</p>'],
    ['headings', '# 一\n###### six *i*\n####### seven', '<h1 class="md-h md-h1">一</h1><h6 class="md-h md-h6">six <em>i</em></h6><p class="md-p">####### seven</p>'],
    ['a bare heading mark ends the paragraph and shows nothing', 'a\n# \nb', '<p class="md-p">a</p><p class="md-p">b</p>'],
    ['quote lines, one optional space removed', '> a\n>b\n>  c\nd', '<blockquote class="md-blockquote">a<br>b<br> c</blockquote><p class="md-p">d</p>'],
    ['nested list inside the previous item', '1. one\n   - inner\n2. two', '<ol class="md-ol"><li class="md-li">one<ul class="md-ul"><li class="md-li">inner</li></ul></li><li class="md-li">two</li></ol>'],
    ['a list of the other kind ends the list', '- a\n+ b\n1. c', '<ul class="md-ul"><li class="md-li">a</li><li class="md-li">b</li></ul><ol class="md-ol"><li class="md-li">c</li></ol>'],
    ['an empty line or a less indented one ends a list', '  - a\n\n- b\n  - c\nd', '<ul class="md-ul"><li class="md-li">a</li></ul><ul class="md-ul"><li class="md-li">b<ul class="md-ul"><li class="md-li">c</li></ul></li></ul><p class="md-p">d</p>'],
    ['a more indented line that is no list ends it', '- a\n    more', '<ul class="md-ul"><li class="md-li">a</li></ul><p class="md-p">    more</p>'],
    ['a script tag is escaped', '<script>alert("x")</script>', '<p class="md-p">&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;</p>'],
    ['empty', '  \n ', ''],
  ])('%s', (_name, text, html) => {
    expect(renderChatMarkdown(text)).toBe(html)
  })
})

describe('splitMessageSegments', () => {
  it.each([
    ['no code: one text segment', 'hello', [{ type: 'text', text: 'hello' }]],
    ['empty message', '', [{ type: 'text', text: '' }]],
    ["apostrophe fence tagged json", "'''json\n{\"a\":1}\n'''", [{ type: 'code', lang: 'json', code: '{"a":1}' }]],
    [
      'backtick fence between texts, trailing space trimmed, inline code',
      'see ```c++\nint x;  \n``` and `y` end',
      [
        { type: 'text', text: 'see ' },
        { type: 'code', lang: 'c++', code: 'int x;' },
        { type: 'text', text: ' and ' },
        { type: 'inline', text: 'y' },
        { type: 'text', text: ' end' },
      ],
    ],
    ['fences must match', "```a''' x", [{ type: 'text', text: "```a''' x" }]],
    ['inline code does not cross lines', '`a\nb`', [{ type: 'text', text: '`a\nb`' }]],
  ])('%s', (_name, content, segments) => {
    expect(splitMessageSegments(content)).toEqual(segments)
  })

  it.each([
    [
      'escaped and untouched by emphasis',
      'a `<*x*>` **b `c`**\n```\nq\n```',
      [
        { type: 'html', html: '<p class="md-p">a <code class="md-code">&lt;*x*&gt;</code> <strong>b <code class="md-code">c</code></strong></p>' },
        { type: 'code', lang: '', code: 'q' },
      ],
    ],
    // the reply's own private-use characters must not pass for code placeholders
    ['beside private-use characters of the reply', 'x \uE0000\uE001 \uE0007\uE001 `c`', [{ type: 'html', html: '<p class="md-p">x 0 7 <code class="md-code">c</code></p>' }]],
  ])('sets inline code in the flow of its paragraph, %s', (_name, content, blocks) => {
    expect(messageBlocks(content)).toEqual(blocks)
  })
})
