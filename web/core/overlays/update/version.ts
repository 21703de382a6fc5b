// Version and size texts of the update check.

export const appVersion: string = __APP_VERSION__

function parts(version: string): number[] {
  const text = String(version ?? '').trim().replace(/^[vV]/, '')
  if (!text) return [0, 0, 0]
  return text.split('.').map((part) => {
    const digits = /^\d+/.exec(part)
    return digits ? Number(digits[0]) : 0
  })
}

// Part by part, the shorter padded with zeros: negative, zero or positive.
export function compareVersions(a: string, b: string): number {
  const x = parts(a)
  const y = parts(b)
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0)
    if (d !== 0) return d < 0 ? -1 : 1
  }
  return 0
}

// A release may publish "v1.2" or "1.2": shown as "v1.2" either way.
export function versionLabel(version: string): string {
  return `v${String(version ?? '').trim().replace(/^[vV]/, '')}`
}

export function isNewerVersion(version: string, than: string = appVersion): boolean {
  return compareVersions(version, than) > 0
}

export type PlatformName = 'windows' | 'macos' | 'linux'

export function machinePlatform(
  nav: { userAgent?: string; platform?: string } = typeof navigator === 'undefined' ? {} : navigator,
): PlatformName | null {
  const text = `${nav.userAgent ?? ''} ${nav.platform ?? ''}`.toLowerCase()
  if (text.includes('win')) return 'windows'
  if (text.includes('mac')) return 'macos'
  if (text.includes('linux')) return 'linux'
  return null
}

const UNITS = ['B', 'KB', 'MB', 'GB']

export function sizeText(bytes: number): string {
  if (!(bytes > 0)) return '0 B'
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024
    unit++
  }
  return `${unit === 0 ? Math.round(value) : value.toFixed(1)} ${UNITS[unit]}`
}
