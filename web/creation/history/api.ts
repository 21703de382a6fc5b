import { apiRequest } from '@/core/platform'
import { isRecord } from '@/core/record'

export interface ClientTaskQuery {
  page?: number
  size?: number
  type?: string
  status?: string
}

// The member's tasks on the platform server, newest first.
export async function listClientTasks(query: ClientTaskQuery = {}): Promise<unknown[]> {
  const params: Record<string, string | number> = { page: query.page ?? 1, size: query.size ?? 80 }
  if (query.type) params.type = query.type
  if (query.status) params.status = query.status
  const answer = await apiRequest<unknown>('/api/client/tasks', 'GET', params)
  return isRecord(answer) && Array.isArray(answer.items) ? answer.items : []
}

export async function deleteClientTask(taskId: string): Promise<void> {
  await apiRequest('/api/client/tasks/' + encodeURIComponent(taskId), 'DELETE')
}
