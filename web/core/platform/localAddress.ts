// Addresses on the member's own machine or network. What the materials square
// and share tokens show comes from other members: a picture or video it names is
// requested by every viewer, so one aimed at a viewer's loopback or private
// network is never loaded.
import { mediaUrl } from './media'
import { platformBase } from './endpoints'

function ipv4(host: string): number[] | null {
  const parts = host.split('.')
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p))) return null
  const bytes = parts.map(Number)
  return bytes.every((b) => b <= 255) ? bytes : null
}

function localIpv4([a, b]: number[]): boolean {
  return (
    a === 0 ||
    a === 10 ||
    a === 127 ||
    (a === 100 && b >= 64 && b <= 127) ||
    (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 168) ||
    (a === 198 && (b === 18 || b === 19)) ||
    a >= 224
  )
}

// The URL parser has already written the address in its short hexadecimal form.
function localIpv6(host: string): boolean {
  if (host === '::' || host === '::1') return true
  const mapped = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(host)
  if (mapped) {
    const [high, low] = [parseInt(mapped[1], 16), parseInt(mapped[2], 16)]
    return localIpv4([high >> 8, high & 255, low >> 8, low & 255])
  }
  return /^(?:f[cd]|fe[89ab]|ff)/.test(host)
}

function localHostname(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/\.$/, '')
  if (host.startsWith('[')) return localIpv6(host.slice(1, -1))
  const v4 = ipv4(host)
  if (v4) return localIpv4(v4)
  return host === 'localhost' || host.endsWith('.localhost')
}

// Whether an http(s) address points at loopback or a private, link-local or
// multicast network. Names that a DNS server maps to such addresses cannot be
// told apart here.
export function isLocalAddress(address: string): boolean {
  try {
    const url = new URL(address)
    return /^https?:$/.test(url.protocol) && localHostname(url.hostname)
  } catch {
    return false
  }
}

function originOf(address: string): string {
  try {
    return new URL(address).origin
  } catch {
    return ''
  }
}

// An address on the member's own machine or network other than the platform
// server (which may itself run on loopback while developing).
export function isOnOwnNetwork(address: string, base: string = platformBase): boolean {
  return isLocalAddress(address) && originOf(address) !== originOf(base)
}

// Another member's media address as the page loads it, or '' when it must not be loaded.
export function sharedMediaUrl(value: unknown, base: string = platformBase): string {
  const address = mediaUrl(value, base)
  if (/^data:/i.test(address)) return address
  return /^https?:\/\//i.test(address) && originOf(address) && !isOnOwnNetwork(address, base) ? address : ''
}
