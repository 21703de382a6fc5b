// The online model catalogue, held once for the whole front end.
import { reactive } from 'vue'
import { apiRequest, errorMessage } from '@/core/platform'
import { currentApiToken, memberToken, waitForAuthReady } from '@/core/session'
import { isRecord } from '@/core/record'

export type OnlineModelType = 'inference' | 'image' | 'video' | 'short_drama' | string

export interface OnlineModel {
  id: string
  name: string
  type: OnlineModelType
  modelName: string
  sortOrder: number
  supportAttachments: boolean
  supportMultimodal: boolean
  imageCapabilities: Record<string, unknown>
  videoCapabilities: Record<string, unknown>
  inferenceCapabilities: Record<string, unknown>
}

export const SIGN_IN_FIRST = '请先登录会员账号'
const LOAD_FAILED = '加载模型失败'

const ATTACHMENT_FLAGS = ['supportAttachments', 'support_attachments', 'supportMultimodal', 'support_multimodal', 'vision', 'supportVision']

function asText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value)
}

function asObject(value: unknown): Record<string, unknown> {
  return isRecord(value) ? value : {}
}

export function normalizeOnlineModel(value: unknown): OnlineModel {
  const raw = asObject(value)
  const attachments = ATTACHMENT_FLAGS.some((flag) => Boolean(raw[flag]))
  const sortOrder = Number(raw.sortOrder)
  return {
    id: asText(raw.id).trim(),
    name: asText(raw.name) || asText(raw.modelName) || '未命名',
    type: asText(raw.type),
    modelName: asText(raw.modelName),
    sortOrder: Number.isFinite(sortOrder) ? sortOrder : 0,
    supportAttachments: attachments,
    supportMultimodal: attachments,
    imageCapabilities: asObject(raw.imageCapabilities),
    videoCapabilities: asObject(raw.videoCapabilities),
    inferenceCapabilities: asObject(raw.inferenceCapabilities),
  }
}

export function normalizeOnlineModels(answer: unknown): OnlineModel[] {
  if (!Array.isArray(answer)) return []
  return answer
    .map(normalizeOnlineModel)
    .filter((model) => model.id !== '')
    .sort((a, b) => a.sortOrder - b.sortOrder || a.id.localeCompare(b.id))
}

export const onlineCatalogue = reactive({
  models: [] as OnlineModel[],
  loading: false,
  loaded: false,
  loadError: '',
})

let inFlight: Promise<OnlineModel[]> | null = null
// A reset or a newer load makes older answers stale.
let generation = 0

function signedOut(): OnlineModel[] {
  Object.assign(onlineCatalogue, { models: [], loading: false, loaded: true, loadError: SIGN_IN_FIRST })
  return onlineCatalogue.models
}

export function loadOnlineModels(force = false): Promise<OnlineModel[]> {
  if (!force && onlineCatalogue.models.length > 0) return Promise.resolve(onlineCatalogue.models)
  if (!force && inFlight) return inFlight
  const mine = ++generation
  const load = (async () => {
    if (!memberToken() && !currentApiToken()) return signedOut()
    if (memberToken()) {
      await waitForAuthReady()
      if (mine !== generation) return onlineCatalogue.models
      if (!memberToken()) return signedOut()
    }
    Object.assign(onlineCatalogue, { loading: true, loadError: '' })
    let models: OnlineModel[] = []
    let loadError = ''
    try {
      models = normalizeOnlineModels(await apiRequest('/api/client/models', 'GET'))
    } catch (error) {
      loadError = errorMessage(error, LOAD_FAILED)
    }
    if (mine === generation) Object.assign(onlineCatalogue, { models, loading: false, loaded: true, loadError })
    return onlineCatalogue.models
  })()
  inFlight = load
  const forget = () => {
    if (inFlight === load) inFlight = null
  }
  load.then(forget, forget)
  return load
}

// Signed out: an empty, not-loaded list; a load under way is forgotten.
export function resetOnlineModels(): void {
  generation++
  inFlight = null
  Object.assign(onlineCatalogue, { models: [], loading: false, loaded: false, loadError: '' })
}
