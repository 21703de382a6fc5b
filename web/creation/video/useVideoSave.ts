// Saving the shown video: inside the desktop shell the save dialog and the
// host's download command; in a plain browser a download of the fetched body;
// a new window onto the address when either fails.
import { ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { downloadBlob, downloadDir, invokeWithChannel, isDesktopShell, joinPath, saveDialog } from '@/core/desktop'
import { errorMessage } from '@/core/platform'

async function saveInShell(url: string, fileName: string): Promise<void> {
  const folder = await downloadDir().catch(() => '')
  const path = await saveDialog({
    defaultPath: folder ? joinPath(folder, fileName) : fileName,
    filters: [{ name: 'MP4 视频', extensions: ['mp4'] }],
  })
  if (!path) return
  await invokeWithChannel<string, unknown>('download_image_to_path', { url, savePath: path }, 'onProgress', () => {})
  ElMessage.success('视频已保存')
}

async function saveInBrowser(url: string, fileName: string): Promise<void> {
  const response = await fetch(url, { credentials: 'omit' })
  if (!response.ok) throw new Error('视频下载失败')
  downloadBlob(await response.blob(), fileName)
  ElMessage.success('下载已开始')
}

export function useVideoSave() {
  const saving = ref(false)

  async function save(url: string, fileName: string): Promise<void> {
    if (saving.value || !url) return
    saving.value = true
    try {
      if (isDesktopShell()) await saveInShell(url, fileName)
      else await saveInBrowser(url, fileName)
    } catch (error) {
      try {
        window.open(url, '_blank', 'noopener,noreferrer')
        ElMessage.warning('已在新窗口打开视频，可右键另存为')
      } catch {
        ElMessage.error(errorMessage(error, '视频下载失败'))
      }
    } finally {
      saving.value = false
    }
  }

  return { saving, save }
}
