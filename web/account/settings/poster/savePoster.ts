// Saving the finished poster: inside the desktop shell through its save dialog and the byte write;
// in a browser through the save-file picker, else a download link.
import { downloadDir, isDesktopShell, joinPath, saveDialog, writeBytesToPath } from '@/core/bridge'

export class SaveCancelled extends Error {}

interface SaveFilePickerWindow {
  showSaveFilePicker?: (options: unknown) => Promise<{
    createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void> }>
  }>
}

const REVOKE_AFTER_MS = 30_000

async function inShell(poster: Blob, fileName: string): Promise<string> {
  const folder = await downloadDir().catch(() => '')
  const path = await saveDialog({
    defaultPath: folder ? joinPath(folder, fileName) : fileName,
    filters: [{ name: '图片', extensions: ['jpg', 'jpeg', 'png'] }],
  })
  if (!path) throw new SaveCancelled()
  const saved = await writeBytesToPath(path, new Uint8Array(await poster.arrayBuffer()))
  return `已保存至 ${saved}`
}

async function inBrowser(poster: Blob, fileName: string): Promise<string> {
  const picker = (window as unknown as SaveFilePickerWindow).showSaveFilePicker
  if (typeof picker === 'function') {
    let handle
    try {
      handle = await picker.call(window, {
        suggestedName: fileName,
        types: [{ description: 'JPEG 图片', accept: { 'image/jpeg': ['.jpg', '.jpeg'] } }],
      })
    } catch (error) {
      if (error instanceof DOMException && error.name === 'AbortError') throw new SaveCancelled()
      throw error
    }
    const writable = await handle.createWritable()
    await writable.write(poster)
    await writable.close()
  } else {
    const address = URL.createObjectURL(poster)
    const link = document.createElement('a')
    link.href = address
    link.download = fileName
    document.body.appendChild(link)
    link.click()
    link.remove()
    setTimeout(() => URL.revokeObjectURL(address), REVOKE_AFTER_MS)
  }
  return `海报已保存：${fileName}`
}

// The success text to show; rejects with SaveCancelled when the member cancels.
export function savePoster(poster: Blob, fileName: string): Promise<string> {
  return isDesktopShell() ? inShell(poster, fileName) : inBrowser(poster, fileName)
}
