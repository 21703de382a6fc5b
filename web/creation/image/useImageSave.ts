// Saving one image: the host's save dialog and download command inside the
// desktop shell; in a plain browser the save-file picker, else a download.
import { onBeforeUnmount, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { invokeWithChannel, isDesktopShell, saveDialog, type DownloadProgress } from '@/core/bridge'
import { downloadBlob, saveFilePicker, writeToHandle, type SaveFilePicker } from '@/core/browserSave'
import { imageExtension } from './imageFileName'
import { progressPercent, progressText, type ProgressMessage } from './saveProgress'

export const SAVE_TIMEOUT_MS = 180_000
const CLEAR_AFTER_MS = 2500
const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'avif']

class Cancelled extends Error {}

async function fetchImage(url: string, timeoutText: string, signal: AbortSignal): Promise<Response> {
  try {
    const response = await fetch(url, { credentials: 'omit', signal })
    if (!response.ok) throw new Error(`图片请求失败：${response.status}`)
    return response
  } catch (error) {
    if (signal.aborted) throw new Error(timeoutText)
    throw error
  }
}

export function useImageSave() {
  const saving = ref(false)
  const percent = ref<number | null>(null)
  const text = ref('')
  let clearTimer: ReturnType<typeof setTimeout> | null = null
  let saveNumber = 0

  function report(message: ProgressMessage): void {
    percent.value = progressPercent(message)
    text.value = progressText(message)
  }

  async function saveInShell(url: string, fileName: string): Promise<void> {
    // a bare name: the shell starts the dialog in the member's Pictures folder
    const path = await saveDialog({ defaultPath: fileName, filters: [{ name: '图片', extensions: IMAGE_EXTENSIONS }] })
    if (!path) throw new Cancelled()
    text.value = '正在保存...'
    const saved = await invokeWithChannel<string, DownloadProgress>('download_image_to_path', { url, savePath: path }, 'onProgress', report)
    percent.value = 100
    text.value = '保存完成'
    ElMessage.success(`已保存至 ${saved}`)
  }

  async function withTimeout<T>(work: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const controller = new AbortController()
    const timer = setTimeout(() => controller.abort(), SAVE_TIMEOUT_MS)
    try {
      return await work(controller.signal)
    } finally {
      clearTimeout(timer)
    }
  }

  async function saveWithPicker(picker: SaveFilePicker, url: string, fileName: string) {
    let handle
    try {
      handle = await picker({
        suggestedName: fileName,
        types: [{ description: '图片', accept: { 'image/*': ['.png', '.jpg', '.jpeg', '.webp', '.gif', '.avif'] } }],
      })
    } catch (error) {
      if (error instanceof DOMException && error.name === 'AbortError') throw new Cancelled()
      throw error
    }
    await withTimeout(async (signal) => {
      const response = await fetchImage(url, '图片保存超时，请检查网络后重试', signal)
      await writeToHandle(handle, await response.blob())
    })
    percent.value = 100
    text.value = '保存完成'
    ElMessage.success('保存成功')
  }

  async function saveAsDownload(url: string, fileName: string, outputFormat: string): Promise<void> {
    const blob = await withTimeout(async (signal) => {
      const response = await fetchImage(url, '图片下载超时，请检查网络后重试', signal)
      const total = Number(response.headers.get('Content-Length')) || 0
      const type = response.headers.get('Content-Type') ?? ''
      const chunks: Uint8Array[] = []
      let received = 0
      try {
        const reader = response.body?.getReader()
        if (!reader) {
          const whole = new Uint8Array(await response.arrayBuffer())
          chunks.push(whole)
          received = whole.length
        } else {
          for (;;) {
            const { done, value } = await reader.read()
            if (done) break
            chunks.push(value)
            received += value.length
            report({ stage: 'downloading', received, total })
          }
        }
      } catch (error) {
        if (signal.aborted) throw new Error('图片下载超时，请检查网络后重试')
        throw error
      }
      return new Blob(chunks as BlobPart[], { type })
    })
    const base = fileName.replace(/\.[^.]+$/, '')
    downloadBlob(blob, `${base}.${imageExtension(blob.type, url, outputFormat)}`)
    percent.value = 100
    text.value = '保存完成'
    ElMessage.success('保存成功')
  }

  async function save(url: string, fileName: string, outputFormat: string): Promise<void> {
    if (saving.value || !url) return
    const number = ++saveNumber
    if (clearTimer) clearTimeout(clearTimer)
    saving.value = true
    percent.value = null
    text.value = '准备保存...'
    try {
      const picker = saveFilePicker()
      if (isDesktopShell()) await saveInShell(url, fileName)
      else if (picker) await saveWithPicker(picker, url, fileName)
      else await saveAsDownload(url, fileName, outputFormat)
    } catch (error) {
      if (error instanceof Cancelled) {
        text.value = ''
        percent.value = null
      } else {
        const message = (error instanceof Error && error.message) || String(error || '') || '图片保存失败'
        text.value = message
        ElMessage.error(message)
      }
    } finally {
      saving.value = false
      clearTimer = setTimeout(() => {
        if (number !== saveNumber) return
        text.value = ''
        percent.value = null
      }, CLEAR_AFTER_MS)
    }
  }

  onBeforeUnmount(() => {
    if (clearTimer) clearTimeout(clearTimer)
  })

  return { saving, percent, text, save }
}
