// Saving the finished poster: inside the desktop shell through its save dialog and the byte write;
// in a browser through the save-file picker, else a download link.
import { isDesktopShell, saveDialog, writeBytesToPath } from '@/core/bridge'
import { downloadBlob, saveFilePicker, writeToHandle } from '@/core/browserSave'

export class SaveCancelled extends Error {}

async function inShell(poster: Blob, fileName: string): Promise<string> {
  // a bare name: the shell starts the dialog in the member's Pictures folder
  const path = await saveDialog({
    defaultPath: fileName,
    filters: [{ name: '图片', extensions: ['jpg', 'jpeg', 'png'] }],
  })
  if (!path) throw new SaveCancelled()
  const saved = await writeBytesToPath(path, new Uint8Array(await poster.arrayBuffer()))
  return `已保存至 ${saved}`
}

async function inBrowser(poster: Blob, fileName: string): Promise<string> {
  const picker = saveFilePicker()
  if (picker) {
    let handle
    try {
      handle = await picker({
        suggestedName: fileName,
        types: [{ description: 'JPEG 图片', accept: { 'image/jpeg': ['.jpg', '.jpeg'] } }],
      })
    } catch (error) {
      if (error instanceof DOMException && error.name === 'AbortError') throw new SaveCancelled()
      throw error
    }
    await writeToHandle(handle, poster)
  } else {
    downloadBlob(poster, fileName)
  }
  return `海报已保存：${fileName}`
}

// The success text to show; rejects with SaveCancelled when the member cancels.
export function savePoster(poster: Blob, fileName: string): Promise<string> {
  return isDesktopShell() ? inShell(poster, fileName) : inBrowser(poster, fileName)
}
