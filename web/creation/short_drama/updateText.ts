import type { OnlineTask } from '../tasks'
import { taskProgress } from '../shared'

// Keeps target on the task's progress text, else the prefix and the percentage.
export function updateText(prefix: string, target: { value: string }) {
  return (task: OnlineTask) => {
    const { percent, text } = taskProgress(task)
    target.value = text || `${prefix} ${percent}%`
  }
}
