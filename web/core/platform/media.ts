import { platformBase } from './endpoints'

// A full address (http:, https:, data:) is used as it stands; anything else is
// a path on the platform server.
export function mediaUrl(value: unknown, base: string = platformBase): string {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!text) return ''
  if (/^(?:https?|data):/i.test(text)) return text
  return base + (text.startsWith('/') ? '' : '/') + text
}
