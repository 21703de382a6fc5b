import type { OnlineTask } from '../tasks'

// A followed task's progress as a page shows it; the text is empty when the task gives none.
export function taskProgress(task: OnlineTask): { percent: number; text: string } {
  return {
    percent: typeof task.progress === 'number' ? task.progress : 0,
    text: typeof task.progressMessage === 'string' ? task.progressMessage : '',
  }
}
