// The platform server's materials endpoints.
import { apiRequest, apiUpload } from '@/core/platform'

const item = (key: string) => `/api/client/materials/${encodeURIComponent(key)}`

export const materialsApi = {
  config: () => apiRequest<unknown>('/api/client/materials/config'),
  mine: () => apiRequest<unknown>('/api/client/materials/mine'),
  square: (params: Record<string, string | number>) => apiRequest<unknown>('/api/client/materials/square', 'GET', params),
  detail: (key: string) => apiRequest<unknown>(item(key)),
  publish: (body: Record<string, unknown>) => apiRequest<unknown>('/api/client/materials/item/publish', 'POST', body),
  unpublish: (key: string) => apiRequest<unknown>(item(key), 'DELETE'),
  download: (key: string) => apiRequest<unknown>(`${item(key)}/download`, 'POST'),
  works: () => apiRequest<unknown>('/api/client/works'),
  upload: (file: File) => apiUpload<unknown>('/api/client/media/upload', file, { category: 'material' }),
}
