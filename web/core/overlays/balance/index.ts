export { useBalanceAlert } from './useBalanceAlert'
export { syncQuota } from './syncQuota'
export { default as BalanceAlert } from './BalanceAlert.vue'
export { default as ModelEmptyState } from './ModelEmptyState.vue'
