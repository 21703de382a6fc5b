// Saving a video: inside the desktop shell the save dialog and the host's
// download command with its progress line; in a plain browser a download of
// the fetched body; a new window onto the address when either fails.
import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { invokeWithChannel, isDesktopShell, saveDialog, type DownloadProgress } from '@/core/bridge'
import { downloadBlob } from '@/core/browserSave'
import { errorMessage } from '@/core/errors'
import { progressPercent, progressText } from '../image/saveProgress'

const CLEAR_AFTER_MS = 2500

export function useVideoSave() {
  const saving = ref(false)
  const percent = ref<number | null>(null)
  const text = ref('')
  let clearTimer: ReturnType<typeof setTimeout> | null = null
  let saveNumber = 0

  function report(message: DownloadProgress): void {
    percent.value = progressPercent(message)
    text.value = progressText(message)
  }

  // false when the member cancelled the dialog
  async function saveInShell(url: string, fileName: string): Promise<boolean> {
    // a bare name: the shell starts the dialog in the member's Videos folder
    const path = await saveDialog({
      defaultPath: fileName,
      filters: [{ name: 'MP4 视频', extensions: ['mp4'] }],
    })
    if (!path) return false
    text.value = '正在保存...'
    await invokeWithChannel<string, DownloadProgress>('download_image_to_path', { url, savePath: path }, 'onProgress', report)
    percent.value = 100
    text.value = '保存完成'
    ElMessage.success('视频已保存')
    return true
  }

  async function saveInBrowser(url: string, fileName: string): Promise<boolean> {
    const response = await fetch(url, { credentials: 'omit' })
    if (!response.ok) throw new Error('视频下载失败')
    downloadBlob(await response.blob(), fileName)
    ElMessage.success('下载已开始')
    return true
  }

  async function save(url: string, fileName: string): Promise<void> {
    if (saving.value || !url) return
    const number = ++saveNumber
    if (clearTimer) clearTimeout(clearTimer)
    saving.value = true
    percent.value = null
    text.value = '准备保存...'
    try {
      const saved = isDesktopShell() ? await saveInShell(url, fileName) : await saveInBrowser(url, fileName)
      if (!saved) text.value = ''
    } catch (error) {
      text.value = ''
      percent.value = null
      try {
        window.open(url, '_blank', 'noopener,noreferrer')
        ElMessage.warning('已在新窗口打开视频，可右键另存为')
      } catch {
        ElMessage.error(errorMessage(error, '视频下载失败'))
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

  if (getCurrentScope()) onScopeDispose(() => clearTimer && clearTimeout(clearTimer))

  return { saving, percent, text, save }
}
