// The "描述词" dialog of a work or a material.
import { reactive } from 'vue'
import { descriptionText } from '../detail'
import type { SquareMaterial } from '../square'
import { typeLabel, type WorkItem } from '../works'

export function useDescription() {
  const description = reactive({ open: false, title: '', text: '' })

  function describe(sourceType: string, prompt: unknown, title: unknown, text: unknown): void {
    const body = descriptionText(prompt, title, text)
    if (!body) return
    const label = sourceType ? typeLabel(sourceType) : ''
    description.title = label ? `${label} · 描述词` : '描述词'
    description.text = body
    description.open = true
  }

  return {
    description,
    describeWork: (work: WorkItem) => describe(work.sourceType, work.prompt, work.title, work.description),
    describeMaterial: (item: SquareMaterial) => describe(item.sourceType ?? '', '', item.title, item.description),
  }
}
