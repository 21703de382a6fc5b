import { ref } from 'vue'
import { DEFAULT_REQUEST_ERROR, errorMessage, insufficientBalanceMessage, isInsufficientBalanceError } from '../../platform'

// Each page gets its own banner state.
export function useBalanceAlert() {
  const balanceAlert = ref(false)
  const balanceAlertText = ref(insufficientBalanceMessage)

  // The message to toast; a balance refusal also raises the banner with it.
  function handleOnlineError(error: unknown, fallback = DEFAULT_REQUEST_ERROR): string {
    const message = errorMessage(error, fallback)
    if (isInsufficientBalanceError(error)) {
      balanceAlertText.value = message
      balanceAlert.value = true
    }
    return message
  }

  function clearBalanceAlert(): void {
    balanceAlert.value = false
  }

  return { balanceAlert, balanceAlertText, handleOnlineError, clearBalanceAlert }
}
