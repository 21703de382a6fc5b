// The text a failed request shows: its own message (the server's `msg`), else the fallback.
export function failureText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : ''
  return message.trim() || fallback
}
