export { default as QelShareTokenPrompt } from './QelShareTokenPrompt.vue'
export * from './shareToken'
export { markShareTextSeen, pendingToken } from './watcher'
