// What differs between the image and the video history: storage, the server's
// task type, how a task's result lands in a record, and the page's words.
import { errorMessage } from '@/core/errors'
import { memberKey, readStoredJson, storageMember } from '@/core/storage'
import { extractImages, extractVideoUrl, type OnlineTask } from '../tasks'
import {
  imageHistoryFromServerTask,
  imageHistoryFromStored,
  textOf,
  videoHistoryFromServerTask,
  videoHistoryFromStored,
  type HistoryRecordBase,
  type ImageHistoryRecord,
  type VideoHistoryRecord,
} from './records'

export interface HistoryWords {
  running: string
  done: string
  emptyResult: string
  emptyResultError: string
  noResultWarning: string
  deleteConfirm: string
}

export interface HistoryKind<R extends HistoryRecordBase> {
  storageKey: string
  taskType: string
  words: HistoryWords
  fromServer(item: unknown): R | null
  fromStored(value: unknown): R | null
  hasResult(record: R): boolean
  // the record's result fields from a finished task; null when it holds none
  resultOf(task: OnlineTask): Partial<R> | null
  emptyResult: Partial<R>
  failureError(task: OnlineTask): string
}

export const imageHistoryKind: HistoryKind<ImageHistoryRecord> = {
  storageKey: 'qel.desktop.image.history.v1',
  taskType: 'image_generate',
  words: {
    running: '图片正在生成中...',
    done: '图片生成完成',
    emptyResult: '任务完成但未返回可用图片',
    emptyResultError: '模型未返回图片',
    noResultWarning: '任务失败或无可用图片',
    deleteConfirm: '确认删除该条生图记录？服务端数据将一并删除且不可恢复。',
  },
  fromServer: imageHistoryFromServerTask,
  fromStored: imageHistoryFromStored,
  hasResult: (record) => record.images.length > 0,
  resultOf(task) {
    const images = extractImages(task.result)
    return images.length ? { images } : null
  },
  emptyResult: { images: [] },
  failureError: (task) => textOf(task.error) || '图片生成失败',
}

export const videoHistoryKind: HistoryKind<VideoHistoryRecord> = {
  storageKey: 'qel.desktop.video.history.v1',
  taskType: 'video_model_generate',
  words: {
    running: '视频正在生成中...',
    done: '视频生成完成',
    emptyResult: '任务完成但未返回可用视频',
    emptyResultError: '模型未返回视频地址',
    noResultWarning: '任务失败或无可用视频',
    deleteConfirm: '确认删除该条视频记录？服务端数据将一并删除且不可恢复。',
  },
  fromServer: videoHistoryFromServerTask,
  fromStored: videoHistoryFromStored,
  hasResult: (record) => record.videoUrl !== '',
  resultOf(task) {
    const videoUrl = extractVideoUrl(task.result)
    return videoUrl ? { videoUrl } : null
  },
  emptyResult: { videoUrl: '' },
  failureError: (task) => errorMessage(textOf(task.error) || '视频生成失败', '视频生成失败'),
}

// Finished short-drama clips are kept the same way, apart from the video page's
// list: the server lists them as their own task type, and the materials
// library offers them as short-drama works.
export const shortDramaHistoryKind: HistoryKind<VideoHistoryRecord> = {
  ...videoHistoryKind,
  storageKey: 'qel.desktop.short-drama.history.v1',
  taskType: 'short_drama_generate',
  words: {
    ...videoHistoryKind.words,
    running: '短剧正在生成中...',
    done: '短剧视频生成完成',
    deleteConfirm: '确认删除该条短剧记录？服务端数据将一并删除且不可恢复。',
  },
  failureError: (task) => errorMessage(textOf(task.error) || '短剧生成失败', '短剧生成失败'),
}

// The stored list's entries as they stand; anything but a list reads as empty.
export function readStoredHistory<R extends HistoryRecordBase>(kind: HistoryKind<R>, owner: string = storageMember.value): unknown[] {
  const stored = readStoredJson(memberKey(kind.storageKey, owner))
  return Array.isArray(stored) ? stored : []
}

// The stored list as far as it is readable.
export function readHistory<R extends HistoryRecordBase>(kind: HistoryKind<R>, owner: string = storageMember.value): R[] {
  return readStoredHistory(kind, owner).map((value) => kind.fromStored(value)).filter((r): r is R => r !== null)
}
