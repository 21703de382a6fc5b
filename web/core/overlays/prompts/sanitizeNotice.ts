// A notice's markup comes from the server and is shown inside a window that can reach
// native commands: only inert markup is kept, and links open outside the window.
import DOMPurify from 'dompurify'

const FORBID_TAGS = ['script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'form', 'input', 'button',
  'textarea', 'select', 'option', 'link', 'meta', 'base', 'svg', 'math', 'template']
const FORBID_ATTR = ['style', 'srcset', 'action', 'formaction', 'background', 'ping']
// a path, but not "//host" or "/\host", which browsers read as another host
const SAFE_URL = /^(?:https?:|mailto:|#|\/(?![/\\]))/i

let purifier: ReturnType<typeof DOMPurify> | null = null

function instance() {
  if (purifier) return purifier
  purifier = DOMPurify(window)
  purifier.addHook('afterSanitizeAttributes', (node) => {
    for (const attr of ['href', 'src']) {
      const value = node.getAttribute(attr)
      // browsers drop tabs and line breaks inside an address before reading it
      if (value !== null && !SAFE_URL.test(value.replace(/[\t\n\r]/g, '').trim())) node.removeAttribute(attr)
    }
    if (node.tagName === 'A' && node.hasAttribute('href')) {
      node.setAttribute('target', '_blank')
      node.setAttribute('rel', 'noopener noreferrer')
    }
  })
  return purifier
}

export function sanitizeNoticeHtml(html: string): string {
  return instance().sanitize(html, {
    FORBID_TAGS,
    FORBID_ATTR,
    ALLOW_DATA_ATTR: false,
    ADD_ATTR: ['target'],
  }) as string
}
