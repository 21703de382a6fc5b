export type SettingsPanel = 'profile' | 'referral' | 'agent' | 'about'

const PANELS: readonly string[] = ['profile', 'referral', 'agent', 'about']

// "model" is the old name of the plug-in market; anything else opens the profile.
export function panelFromQuery(value: unknown): SettingsPanel {
  const raw = Array.isArray(value) ? value[0] : value
  if (raw === 'model') return 'agent'
  return typeof raw === 'string' && PANELS.includes(raw) ? (raw as SettingsPanel) : 'profile'
}
