// Generation history of the image and video pages, also read by the materials library.
export * from './records'
export { listClientTasks, deleteClientTask, type ClientTaskQuery } from './api'
export { imageHistoryKind, readHistory, shortDramaHistoryKind, videoHistoryKind, type HistoryKind, type HistoryWords } from './kinds'
export {
  HISTORY_REFRESH_MS,
  useGenerationHistory,
  type GenerationHistory,
  type HistoryDisplay,
  type TaskOutcome,
} from './useGenerationHistory'
export { default as HistoryPanel } from './HistoryPanel.vue'
