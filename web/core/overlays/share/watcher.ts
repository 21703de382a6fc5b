// One clipboard watcher for the whole page: notices a share token the member has
// copied and holds it as `pendingToken` until it is opened or dismissed. It reads
// the clipboard when there may be something new on it, never on a timer: when the
// window gains focus or shows again, after a copy or paste in the page and, inside
// the desktop shell, whenever the host reports that the clipboard changed.
import { shallowRef } from 'vue'
import { invoke, isDesktopShell, listen } from '../../desktop'
import { readStoredJson, writeStoredJson } from '../../storage'
import { parseShareToken, sameToken, type ShareToken } from './shareToken'

export const DISMISSED_KEY = 'qel-share-token-dismissed'

export const pendingToken = shallowRef<ShareToken | null>(null)

let dismissed: Set<string> | null = null
let lastSeen = ''
let lastOpenedRaw = ''
let users = 0
let unwatch: (() => void) | null = null
let watchRun = 0

function dismissedSet(): Set<string> {
  if (!dismissed) {
    const stored = readStoredJson(DISMISSED_KEY, 'session')
    dismissed = new Set(Array.isArray(stored) ? stored.filter((v): v is string => typeof v === 'string') : [])
  }
  return dismissed
}

function clipboard(): Clipboard | null {
  try {
    return typeof navigator !== 'undefined' && navigator.clipboard ? navigator.clipboard : null
  } catch {
    return null
  }
}

// A web view without clipboard reading, or one that refuses it, reads as nothing.
// The desktop shell's web view refuses reads outside a user gesture: there the
// host reads the clipboard.
async function readClipboard(): Promise<string> {
  if (isDesktopShell()) {
    try {
      return (await invoke<string | null>('plugin:clipboard|read_text')) ?? ''
    } catch {
      return ''
    }
  }
  const board = clipboard()
  if (!board || typeof board.readText !== 'function') return ''
  try {
    return (await board.readText()) ?? ''
  } catch {
    return ''
  }
}

function consider(text: string): void {
  const value = text.trim()
  if (!value || value === lastOpenedRaw) return
  const token = parseShareToken(value)
  if (!token || dismissedSet().has(token.raw.toLowerCase()) || sameToken(token, pendingToken.value)) return
  pendingToken.value = token
}

async function readNow(): Promise<void> {
  if (typeof document !== 'undefined' && document.hidden) return
  const text = await readClipboard()
  if (!text || text === lastSeen) return
  lastSeen = text
  consider(text)
}

function onPaste(event: ClipboardEvent): void {
  const text = event.clipboardData?.getData('text/plain') ?? ''
  if (text) {
    lastSeen = text
    consider(text)
  } else void readNow()
}

function onFocus(): void {
  void readNow()
}

function onVisibility(): void {
  if (!document.hidden) void readNow()
}

// The clipboard holds the copied text once the event is over.
function onCopy(): void {
  setTimeout(() => void readNow(), 0)
}

async function watchHost(): Promise<void> {
  if (!isDesktopShell()) return
  const run = ++watchRun
  try {
    const close = await listen('plugin:clipboard|watch', 'onChange', () => void readNow())
    // the host reports to the latest watch only: an earlier one still on its way is dropped
    if (run === watchRun && users > 0) unwatch = close
    else close()
  } catch {
    // without the host's reports the events still catch a copy once the window has focus again
  }
}

export function startWatching(): void {
  users += 1
  if (users > 1) return
  window.addEventListener('focus', onFocus)
  document.addEventListener('paste', onPaste)
  document.addEventListener('copy', onCopy)
  document.addEventListener('cut', onCopy)
  document.addEventListener('visibilitychange', onVisibility)
  void watchHost()
  void readNow()
}

export function stopWatching(): void {
  if (users === 0) return
  users -= 1
  if (users > 0) return
  window.removeEventListener('focus', onFocus)
  document.removeEventListener('paste', onPaste)
  document.removeEventListener('copy', onCopy)
  document.removeEventListener('cut', onCopy)
  document.removeEventListener('visibilitychange', onVisibility)
  watchRun += 1
  unwatch?.()
  unwatch = null
}

async function clearClipboardIfHolding(token: ShareToken): Promise<void> {
  if (isDesktopShell()) {
    if (!sameToken(parseShareToken(await readClipboard()), token)) return
    try {
      await invoke('plugin:clipboard|clear')
      lastSeen = ''
    } catch {
      // a clipboard the host cannot clear stays as it is
    }
    return
  }
  const board = clipboard()
  if (!board || typeof board.readText !== 'function' || typeof board.writeText !== 'function') return
  try {
    if (sameToken(parseShareToken(await board.readText()), token)) {
      await board.writeText('')
      lastSeen = ''
    }
  } catch {
    // a refused read or write leaves the clipboard as it is
  }
}

function remember(token: ShareToken): void {
  const set = dismissedSet()
  set.add(token.raw.toLowerCase())
  writeStoredJson(DISMISSED_KEY, [...set], 'session')
  if (sameToken(token, pendingToken.value)) pendingToken.value = null
}

export async function dismissToken(token: ShareToken | null = pendingToken.value): Promise<void> {
  if (!token) return
  remember(token)
  await clearClipboardIfHolding(token)
}

export async function openToken(token: ShareToken | null = pendingToken.value): Promise<void> {
  if (!token) return
  lastOpenedRaw = token.raw
  await dismissToken(token)
}

// For share texts the application copies itself: they are not offered back.
export function markShareTextSeen(text: string): void {
  const token = parseShareToken(text)
  lastSeen = text
  if (token) remember(token)
}
