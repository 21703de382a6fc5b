import { formatDateTime } from '@/core/dateTime'

// Fixed card sizes the grid places by: the footer below the media (its own 94
// pixels and the card's two border pixels).
export const CARD_FOOTER = 96
export const FOOTER_INNER = CARD_FOOTER - 2

export function dateLabel(createdAt: string): string {
  return formatDateTime(createdAt)
}
