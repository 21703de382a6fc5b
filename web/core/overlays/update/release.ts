// The release record: what the public site publishes, merged with what the shell's updater offers.
import { publicSiteBase } from '../../platform'
import { isRecord } from '../../record'
import { appVersion, isNewerVersion, machinePlatform, type PlatformName } from './version'

export interface ReleaseInfo {
  version: string
  updatedAt: string
  hint: string
  downloadPageUrl: string
  hasUpdate: boolean
  currentVersion: string
  canInstallInApp: boolean
  updateNotes: string
  changelogLines: string[]
  platformVersions: Record<string, string>
  updaterVersions?: Record<string, string>
}

export const defaultDownloadPageUrl = (): string => `${publicSiteBase}/download`

function text(value: unknown): string {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' || typeof value === 'boolean') return String(value)
  return ''
}

// Values as trimmed text, empty ones dropped.
function textMap(value: unknown): Record<string, string> {
  const out: Record<string, string> = {}
  if (!isRecord(value)) return out
  for (const [key, raw] of Object.entries(value)) {
    const t = text(raw)
    if (t) out[key] = t
  }
  return out
}

// The entry for this machine's platform when there is one, else the top-level version.
export function offeredVersion(
  version: string,
  platformVersions: Record<string, string>,
  platform: PlatformName | null = machinePlatform(),
): string {
  return (platform && platformVersions[platform]) || version
}

export function releaseFromAnswer(answer: unknown, platform: PlatformName | null = machinePlatform()): ReleaseInfo {
  const body = isRecord(answer) ? answer : {}
  const version = text(body.version) || appVersion
  const cleaned = textMap(body.platformVersions)
  const hasMap = Object.keys(cleaned).length > 0
  const offered = hasMap ? offeredVersion(version, cleaned, platform) : version
  const hint = text(body.hint)
  const updaterVersions = textMap(body.updaterVersions)
  return {
    version: offered,
    updatedAt: text(body.updatedAt),
    hint,
    downloadPageUrl: text(body.downloadPageUrl) || defaultDownloadPageUrl(),
    hasUpdate: isNewerVersion(offered),
    currentVersion: appVersion,
    canInstallInApp: false,
    updateNotes: text(body.updateNotes) || hint,
    changelogLines: Array.isArray(body.changelogLines) ? body.changelogLines.map(text).filter(Boolean) : [],
    platformVersions: hasMap ? cleaned : { windows: version, macos: version, linux: version },
    ...(Object.keys(updaterVersions).length > 0 ? { updaterVersions } : {}),
  }
}

// Without token and without the envelope rules: `data` when present, else the body. None on any failure.
export async function readPublishedRelease(): Promise<ReleaseInfo | null> {
  try {
    const response = await fetch(`${publicSiteBase}/api/portal/desktop/release`)
    if (!response.ok) return null
    const body: unknown = await response.json()
    const data = isRecord(body) && 'data' in body ? body.data : body
    return releaseFromAnswer(data)
  } catch {
    return null
  }
}

export interface ShellUpdate {
  version: string
  notes: string
  installable: boolean
  reason: string
}

// The base record when the site could not be read: the shell's version everywhere.
export function shellOnlyRelease(version: string): ReleaseInfo {
  return {
    version,
    updatedAt: '',
    hint: '',
    downloadPageUrl: defaultDownloadPageUrl(),
    hasUpdate: false,
    currentVersion: appVersion,
    canInstallInApp: false,
    updateNotes: '',
    changelogLines: [],
    platformVersions: { windows: version, macos: version, linux: version },
  }
}

export function mergeRelease(
  published: ReleaseInfo | null,
  shell: ShellUpdate | null,
  platform: PlatformName | null = machinePlatform(),
): ReleaseInfo | null {
  if (!published && !shell) return null
  const base = published ?? shellOnlyRelease(shell!.version)
  const offered = offeredVersion(base.version, base.platformVersions, platform)
  return {
    ...base,
    hasUpdate: isNewerVersion(offered) || Boolean(shell),
    canInstallInApp: Boolean(shell?.installable),
    version: shell?.version || offered || base.version,
    updateNotes: shell?.notes || base.updateNotes,
  }
}
