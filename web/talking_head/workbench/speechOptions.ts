// Card 3's choices as the live-agent offers them: the voices (with their demo
// recordings) and the emotion, style and dialect presets. A failed read leaves
// the options as they were.
import { isRecord } from '@/core/record'
import * as agent from '../live_agent/api'
import { production } from '../production/state'

const asText = (value: unknown) => (typeof value === 'string' ? value : value == null ? '' : String(value))

export async function loadVoices(demoMap: Map<string, string>): Promise<void> {
  let list: unknown
  try {
    list = await agent.listVoices()
  } catch {
    return
  }
  if (!Array.isArray(list) || list.length === 0) return
  const names: string[] = []
  demoMap.clear()
  for (const voice of list) {
    if (!isRecord(voice)) continue
    const name = asText(voice.name)
    if (!name) continue
    names.push(name)
    if (asText(voice.demoUrl)) demoMap.set(name, asText(voice.demoUrl))
  }
  if (names.length === 0) return
  production.voiceNames = names
  if (!names.includes(production.selectedVoice)) production.selectedVoice = names[0]
}

export async function loadPresets(): Promise<void> {
  try {
    const presets = await agent.speechPresets()
    const options = (value: unknown) =>
      (value as unknown[]).filter(isRecord).map((o) => ({ key: asText(o.key), label: asText(o.label) }))
    if (Array.isArray(presets.emotion)) production.emotionOptions = options(presets.emotion)
    if (Array.isArray(presets.style)) production.styleOptions = options(presets.style)
    if (Array.isArray(presets.dialect)) production.dialectOptions = options(presets.dialect)
  } catch {
    // The options stay as they were.
  }
}
