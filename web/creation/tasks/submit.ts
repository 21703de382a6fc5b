// Submission and reference-upload calls shared by the generation pages, and the
// script rewrite of the talking-head workbench.
import { apiRequest, apiUpload } from '@/core/platform'
import { isRecord } from '@/core/record'
import { waitForTask, type TaskUpdate, type WaitOptions } from './waitForTask'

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

export interface RewriteResult {
  text: string
  title: string
  keywords: unknown[]
}

function fieldText(record: Record<string, unknown>, key: string): string {
  const value = record[key] ?? (isRecord(record.result) ? record.result[key] : undefined)
  return value === null || value === undefined ? '' : String(value)
}

export function readRewriteResult(answer: unknown): RewriteResult {
  const record = isRecord(answer) ? answer : {}
  return {
    text: fieldText(record, 'text'),
    title: fieldText(record, 'title'),
    keywords: Array.isArray(record.keywords) ? record.keywords : [],
  }
}

// The task id the rewrite answer names, or '' when it is the result itself.
export function rewriteTaskId(answer: unknown): string {
  if (!isRecord(answer)) return ''
  const id = answer.taskId ?? answer.id
  return id === null || id === undefined ? '' : String(id)
}

export function submitScriptRewrite(body: RewriteRequest): Promise<unknown> {
  const { styleTemplate, customPrompt, ...rest } = body
  return apiRequest('/api/online-agent/script/rewrite', 'POST', {
    ...rest,
    ...(styleTemplate ? { styleTemplate } : {}),
    ...(customPrompt ? { customPrompt } : {}),
  })
}

export async function rewriteScript(body: RewriteRequest, onUpdate?: TaskUpdate, options?: WaitOptions): Promise<RewriteResult> {
  const answer = await submitScriptRewrite(body)
  const taskId = rewriteTaskId(answer)
  return readRewriteResult(taskId ? await waitForTask(taskId, onUpdate, options) : answer)
}
