import { formatDateTime } from '@/core/dateTime'

// Fixed card sizes the grid places by: the footer below the media (its own 94
// pixels and the card's two border pixels).
export const CARD_FOOTER = 96
export const FOOTER_INNER = CARD_FOOTER - 2

export function dateLabel(createdAt: string): string {
  return formatDateTime(createdAt)
}

// "<m>:<ss>"; unknown or zero durations read "0:00".
export function clockTime(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`
}
