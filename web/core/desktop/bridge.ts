// The desktop shell's command bridge, typed. Outside the shell (preview mode in
// an ordinary browser) there is no bridge: isDesktopShell() is false and
// invoke() rejects.

export interface DownloadProgress {
  received: number
  total: number | null
  percent: number | null
  stage: 'starting' | 'downloading' | 'finished'
}

interface BridgeChannel {
  id: number
  onmessage: (message: unknown) => void
  close(): void
}

interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  Channel: new (onmessage: (message: unknown) => void) => BridgeChannel
  signal(name: string): void
}

declare global {
  interface Window {
    __QEL_BRIDGE__?: Bridge
  }
}

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QEL_BRIDGE__
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined
}

export const NOT_IN_DESKTOP_SHELL = '当前不在桌面客户端中运行'

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge()
  if (!b) throw new Error(NOT_IN_DESKTOP_SHELL)
  try {
    return (await b.invoke(cmd, args)) as T
  } catch (error) {
    // The host rejects with one text; keep it as the message.
    throw error instanceof Error ? error : new Error(String(error))
  }
}

// A progress channel for one call; it is closed when the call settles.
export async function invokeWithChannel<T, M>(
  cmd: string,
  args: Record<string, unknown>,
  channelKey: string,
  onMessage: (message: M) => void,
): Promise<T> {
  const b = bridge()
  if (!b) throw new Error(NOT_IN_DESKTOP_SHELL)
  const channel = new b.Channel((m) => onMessage(m as M))
  try {
    return await invoke<T>(cmd, { ...args, [channelKey]: channel })
  } finally {
    channel.close()
  }
}

// A channel that outlives its call: the host sends on it until the returned function closes it.
export async function listen<M>(cmd: string, channelKey: string, onMessage: (message: M) => void): Promise<() => void> {
  const b = bridge()
  if (!b) throw new Error(NOT_IN_DESKTOP_SHELL)
  const channel = new b.Channel((m) => onMessage(m as M))
  try {
    await invoke(cmd, { [channelKey]: channel })
  } catch (error) {
    channel.close()
    throw error
  }
  return () => channel.close()
}

export interface SaveDialogFilter {
  name: string
  extensions: string[]
}

// The shell's save dialog; null when the member cancels.
export function saveDialog(options: { defaultPath?: string; filters?: SaveDialogFilter[]; title?: string }) {
  return invoke<string | null>('plugin:dialog|save', { ...options })
}

export function restartApp(): Promise<void> {
  return invoke<void>('plugin:process|restart')
}

// Joins path parts with the separator the first part already uses.
export function joinPath(...parts: string[]): string {
  const nonEmpty = parts.filter((p) => p !== '')
  if (nonEmpty.length === 0) return ''
  const sep = nonEmpty[0].includes('\\') && !nonEmpty[0].includes('/') ? '\\' : '/'
  return nonEmpty
    .map((p, i) => {
      let s = p
      if (i > 0) s = s.replace(/^[\\/]+/, '')
      if (i < nonEmpty.length - 1) s = s.replace(/[\\/]+$/, '')
      return s
    })
    .join(sep)
}

export function writeBytesToPath(path: string, bytes: Uint8Array): Promise<string> {
  return invoke<string>('write_bytes_to_path', { path, bytes: Array.from(bytes) })
}

// Tells the host the page has mounted (start-up measurement).
export function signalMounted(): void {
  bridge()?.signal('mounted')
}

// The user's Downloads folder as the desktop reports it.
export function downloadDir(): Promise<string> {
  return invoke<string>('plugin:path|download_dir')
}
