const two = (n: number) => String(n).padStart(2, '0')

function localDate(value: string | number | Date): Date {
  if (value instanceof Date) return value
  if (typeof value === 'number') return new Date(value)
  // "YYYY-MM-DD HH:mm[:ss]" is local time; the web view only reads it with a "T".
  return new Date(/^\d{4}-\d{2}-\d{2} \d/.test(value) ? value.replace(' ', 'T') : value)
}

// "YYYY-MM-DD HH:mm:ss" in local time: how a moment is stored as text, whatever the machine's locale.
export function dateTimeStamp(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
}

// Every date-time the pages show: "YYYY-MM-DD HH:mm" in local time, whatever the machine's locale.
// A text that reads as no date is shown as it stands; an empty one as the fallback.
export function formatDateTime(value: string | number | Date | null | undefined, fallback = '—'): string {
  if (value === null || value === undefined || value === '') return fallback
  const date = localDate(typeof value === 'string' ? value.trim() : value)
  if (Number.isNaN(date.getTime())) return String(value)
  return dateTimeStamp(date).slice(0, 16)
}
