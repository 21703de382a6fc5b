// The live-agent on 127.0.0.1: one function per call. The address is read from
// the agent configuration at every call, so a port the local service panel wrote
// takes effect on the next request.
import { unwrapEnvelope } from '@/core/api'
import { localAgentUrl } from '@/core/env'
import { isRecord } from '@/core/record'

export type Fields = Record<string, unknown>

// The live-agent answers its envelope with any HTTP status; a body that is not
// JSON is an error of its own (the parse error), never an empty success.
async function unwrap<T>(response: Response): Promise<T> {
  const text = await response.text()
  return unwrapEnvelope<T>(JSON.parse(text))
}

async function getJson<T>(path: string): Promise<T> {
  const response = await fetch(localAgentUrl(path), { method: 'GET', headers: { 'Content-Type': 'application/json' } })
  return unwrap<T>(response)
}

async function postJson<T>(path: string, body: Fields): Promise<T> {
  const response = await fetch(localAgentUrl(path), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  return unwrap<T>(response)
}

// The file goes first, the extra fields after it in their order; the form sets
// its own Content-Type with the boundary.
export async function uploadForm<T = Fields>(
  path: string,
  file: Blob,
  fieldName: string,
  extra: Record<string, string> = {},
): Promise<T> {
  const form = new FormData()
  form.append(fieldName, file)
  for (const [key, value] of Object.entries(extra)) form.append(key, value)
  const response = await fetch(localAgentUrl(path), { method: 'POST', body: form })
  return unwrap<T>(response)
}

export const readyCheck = () => getJson<Fields>('/api/live-agent/ready')
export const listVoices = () => getJson<unknown>('/api/live-agent/voices')
export const speechPresets = () => getJson<Fields>('/api/live-agent/tts/presets')
export const getTask = (taskId: string) => getJson<Fields>('/api/live-agent/tasks/' + encodeURIComponent(taskId))

export const synthesizeVoice = (body: Fields) => postJson<Fields>('/api/live-agent/voice/synthesize', body)
export const extractScript = (body: Fields) => postJson<Fields>('/api/live-agent/script/extract', body)
export const generateVideo = (body: Fields) => postJson<Fields>('/api/live-agent/video/generate', body)
export const videoInfo = (body: Fields) => postJson<Fields>('/api/live-agent/video/info', body)
export const trimVideo = (body: Fields) => postJson<Fields>('/api/live-agent/video/trim', body)
export const editVideo = (body: Fields) => postJson<Fields>('/api/live-agent/video/edit', body)
export const exportVideo = (body: Fields) => postJson<Fields>('/api/live-agent/video/export', body)
export const setVideoCover = (body: Fields) => postJson<Fields>('/api/live-agent/video/cover', body)

export const uploadFace = (file: Blob) => uploadForm('/api/live-agent/upload/face', file, 'face')
export const uploadCover = (file: Blob) => uploadForm('/api/live-agent/upload/cover', file, 'cover')
export const uploadBgm = (file: Blob) => uploadForm('/api/live-agent/upload/bgm', file, 'bgm')

// The resources page reads the face upload's answer as it comes: only a named
// picture counts, anything else changes nothing.
export async function uploadFaceAnswer(file: Blob): Promise<string> {
  const form = new FormData()
  form.append('face', file)
  const response = await fetch(localAgentUrl('/api/live-agent/upload/face'), { method: 'POST', body: form })
  const answer: unknown = JSON.parse(await response.text())
  if (isRecord(answer) && typeof answer.code === 'number' && (answer.code < 200 || answer.code > 299)) {
    throw new Error(typeof answer.msg === 'string' ? answer.msg : 'upload refused')
  }
  const data = isRecord(answer) ? answer.data : undefined
  return isRecord(data) && typeof data.faceUrl === 'string' ? data.faceUrl : ''
}

// Opened in a new window by the editor; the live-agent answers it with a file.
export const audioExtractUrl = () => localAgentUrl('/api/live-agent/video/audio-extract')
