// Loose values of the server's wallet answers, read as numbers and texts.

export function num(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value === 'string' && value.trim() !== '') return Number(value)
  return Number.NaN
}

export function str(value: unknown): string {
  return typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value)
}

export function pad(n: number): string {
  return String(n).padStart(2, '0')
}
