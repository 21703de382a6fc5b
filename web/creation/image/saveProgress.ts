// The save progress line: percentage, text and sizes of a download.

export interface ProgressMessage {
  received?: number | null
  total?: number | null
  percent?: number | null
  stage?: string
}

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B'
  const units = ['B', 'KB', 'MB', 'GB']
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024
    unit++
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1
  return `${value.toFixed(digits)} ${units[unit]}`
}

// null while the size is unknown
export function progressPercent(message: ProgressMessage): number | null {
  if (typeof message.percent === 'number' && Number.isFinite(message.percent)) return message.percent
  const received = message.received ?? 0
  const total = message.total ?? 0
  if (total > 0) return Math.min(100, Math.round((received / total) * 100))
  return null
}

export function progressText(message: ProgressMessage): string {
  if (message.stage === 'starting') return '正在连接下载服务...'
  const received = message.received ?? 0
  const total = message.total ?? 0
  if (total > 0) return `已下载 ${formatBytes(received)} / ${formatBytes(total)}`
  if (received > 0) return `已下载 ${formatBytes(received)}`
  return '正在下载...'
}
