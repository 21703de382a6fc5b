// Gathering the member's works from every history: the image, video and short-drama
// histories (local and, when signed in, the server's task lists), the
// talking-head productions and the server's works list.
import {
  extractVideoUrl,
  imageHistoryFromServerTask,
  imageHistoryKind,
  listClientTasks,
  normalizeCreatedAt,
  readHistory,
  readStoredHistory,
  shortDramaHistoryKind,
  textOf,
  videoHistoryKind,
  type ImageHistoryRecord,
} from '@/creation'
import { isRecord } from '@/core/record'
import { readProductions, type ProductionRecord } from '@/talking_head'
import { materialsApi } from './api'
import { imageWorks, isHttpUrl, listEntryWork, mergeWorks, videoWorks, workTitle, type WorkItem } from './works'

export function oralWorks(records: readonly ProductionRecord[]): WorkItem[] {
  return records
    .filter((record) => record.status === 'success' && isHttpUrl(record.videoUrl))
    .map((record) => {
      const text = record.prompt || record.rewrittenText || record.extractedText || record.script
      return {
        id: record.id,
        sourceType: 'oral',
        title: workTitle(text, 'oral'),
        prompt: text,
        description: '口播成片',
        previewUrl: record.videoUrl.trim(),
        downloadUrl: record.videoUrl.trim(),
        mediaType: 'video',
        createdAt: normalizeCreatedAt(record.time),
      }
    })
}

type VideoSource = Parameters<typeof videoWorks>[0][number]

// The stored video list is read as it stands: only objects with an address count.
function storedVideos(): VideoSource[] {
  return readStoredHistory(videoHistoryKind)
    .filter(isRecord)
    .map((r) => ({ id: textOf(r.id) || textOf(r.taskId), prompt: textOf(r.prompt), videoUrl: textOf(r.videoUrl), createdAt: textOf(r.createdAt) }))
}

function serverVideo(item: unknown): VideoSource | null {
  if (!isRecord(item) || textOf(item.status) !== 'success') return null
  const videoUrl = extractVideoUrl(item.result)
  if (!isHttpUrl(videoUrl)) return null
  const request = isRecord(item.request) ? item.request : {}
  return { id: textOf(item.taskId), prompt: textOf(request.prompt), videoUrl, createdAt: textOf(item.createdAt) }
}

const orEmpty = <T,>(request: Promise<T>, empty: T) => request.catch(() => empty)

export async function collectWorks(signedIn: boolean): Promise<WorkItem[]> {
  const oral = oralWorks(await readProductions())
  const localImages = readHistory(imageHistoryKind)
  const localVideos = storedVideos()
  // the server's works list names the same clips under the same task id
  const dramas = videoWorks(readHistory(shortDramaHistoryKind).filter((r) => r.status === 'success'), 'short_drama')
  const offline = () => mergeWorks([...imageWorks(localImages), ...videoWorks(localVideos), ...oral, ...dramas])
  if (!signedIn) return offline()
  try {
    const [imageTasks, videoTasks, listed] = await Promise.all([
      orEmpty(listClientTasks({ type: 'image_generate', size: 80 }), []),
      orEmpty(listClientTasks({ type: 'video_model_generate', size: 80 }), []),
      orEmpty(materialsApi.works(), []),
    ])
    const serverImages = imageTasks.map(imageHistoryFromServerTask).filter((r): r is ImageHistoryRecord => r !== null)
    const serverVideos = videoTasks.map(serverVideo).filter((r): r is VideoSource => r !== null)
    const entries = (Array.isArray(listed) ? listed : []).filter(isRecord).map(listEntryWork)
    return mergeWorks([
      ...imageWorks([...serverImages, ...localImages]),
      ...videoWorks([...serverVideos, ...localVideos]),
      ...oral,
      ...dramas,
      ...entries.filter((w): w is WorkItem => w !== null),
    ])
  } catch {
    return offline()
  }
}
