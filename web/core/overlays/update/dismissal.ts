import { readStored, writeStored } from '../../storage'

// The overlay stays away for a dismissed version until the application quits.
const key = (version: string) => `qel-update-prompt-dismiss-${version}`

export function isUpdateDismissed(version: string): boolean {
  return readStored(key(version), 'session') === '1'
}

export function dismissUpdate(version: string): void {
  writeStored(key(version), '1', 'session')
}
