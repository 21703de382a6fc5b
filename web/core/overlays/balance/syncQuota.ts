import { refreshMemberData } from '../../session'

// Quiet balance refresh after paid work; the stored quota stays as it was on failure.
export function syncQuota(): Promise<void> {
  return refreshMemberData().then(
    () => undefined,
    () => undefined,
  )
}
