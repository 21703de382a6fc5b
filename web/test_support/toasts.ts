// The texts of the Element Plus messages on the page, oldest first.
export function toasts(): string[] {
  return [...document.querySelectorAll('.el-message__content')].map((e) => e.textContent ?? '')
}
