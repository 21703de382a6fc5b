// Number formats of the account centre.

// Two decimals; "0.00" for anything that is not a number.
export function money(value: unknown): string {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value
  return typeof n === 'number' && Number.isFinite(n) ? n.toFixed(2) : '0.00'
}

// A fraction as a percentage with at most one decimal; "-" for none.
export function rate(value: unknown): string {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value
  if (typeof n !== 'number' || !Number.isFinite(n)) return '-'
  return `${Math.round(n * 1000) / 10}%`
}
