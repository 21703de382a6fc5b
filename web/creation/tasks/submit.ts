// Submission and reference-upload calls shared by the generation pages, and the
// script rewrite of the talking-head workbench (which follows its task itself).
import { apiRequest, apiUpload } from '@/core/platform'
import { isRecord } from '@/core/record'

// Each submission answers an object naming its task (image generation may
// answer the finished images instead).
export interface SubmitAnswer {
  taskId?: string
  [field: string]: unknown
}

function submit(path: string) {
  return async (body: Record<string, unknown>): Promise<SubmitAnswer> => {
    const answer = await apiRequest(path, 'POST', body)
    return isRecord(answer) ? (answer as SubmitAnswer) : {}
  }
}

// The task an answer names, trimmed; '' when it names none.
export function answeredTaskId(answer: SubmitAnswer): string {
  return typeof answer.taskId === 'string' ? answer.taskId.trim() : ''
}

// For the submissions whose answer must name a task.
export function requireTaskId(answer: SubmitAnswer): string {
  const taskId = answeredTaskId(answer)
  if (!taskId) throw new Error('未返回任务 ID')
  return taskId
}

export const submitImageGeneration = submit('/api/online-agent/image/generate')
export const submitVideoGeneration = submit('/api/online-agent/video/model-generate')
export const submitShortDrama = submit('/api/online-agent/short-drama/generate')
export const submitCharacterCreate = submit('/api/online-agent/short-drama/character/create')

async function uploadedUrl(path: string, file: Blob, fields: Record<string, string> = {}): Promise<string> {
  const answer = await apiUpload(path, file, fields)
  return isRecord(answer) && typeof answer.url === 'string' ? answer.url : ''
}

export function uploadImageReference(file: Blob): Promise<string> {
  return uploadedUrl('/api/online-agent/image/reference-upload', file)
}

export function uploadVideoImageReference(file: Blob, modelId = ''): Promise<string> {
  return uploadedUrl('/api/online-agent/video/image-reference-upload', file, modelId ? { modelId } : {})
}

export function uploadVideoReference(file: Blob): Promise<string> {
  return uploadedUrl('/api/online-agent/video/reference-upload', file)
}

// Script rewrite

export interface RewriteRequest {
  text: string
  modelId: string
  temperature: number
  styleTemplate?: string
  customPrompt?: string
}

export function submitScriptRewrite(body: RewriteRequest): Promise<unknown> {
  const { styleTemplate, customPrompt, ...rest } = body
  return apiRequest('/api/online-agent/script/rewrite', 'POST', {
    ...rest,
    ...(styleTemplate ? { styleTemplate } : {}),
    ...(customPrompt ? { customPrompt } : {}),
  })
}
