// The preview player's times: whole minutes and seconds, two digits each.
export function timeLabel(seconds: number): string {
  if (!(seconds > 0) || !Number.isFinite(seconds)) return '00:00'
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(Math.floor(seconds / 60))}:${two(Math.floor(seconds % 60))}`
}

