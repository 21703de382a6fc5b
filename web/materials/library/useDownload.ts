// Downloading a material: the paid request when one is needed, then each file.
import { onBeforeUnmount, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { syncQuota } from '@/core/balance'
import { invokeWithChannel, isDesktopShell } from '@/core/bridge'
import { errorMessage } from '@/core/errors'
import { isRecord } from '@/core/record'
import { isLoggedIn, refreshMemberData } from '@/core/session'
import { materialsApi } from '../api'
import { detailAction, downloadAddresses, downloadFileName, formatYuan, openStaggered } from '../detail'
import type { SquareMaterial } from '../square'

// Each file of a download: inside the desktop shell the host saves it into the
// Downloads folder under the material's title (the shell sends only clicked
// links to the browser); in a browser a new window without opener and referrer.
function fileOpener(material: SquareMaterial, count: number): (address: string, index: number) => void {
  if (!isDesktopShell()) return (address) => window.open(address, '_blank', 'noopener,noreferrer')
  return (address, index) => {
    const filename = downloadFileName(material, index, count, address)
    invokeWithChannel<string, unknown>('download_image_to_downloads', { url: address, filename }, 'onProgress', () => {}).then(
      (path) => ElMessage.success(`已保存至 ${path}`),
      (error) => ElMessage.error(errorMessage(error, '下载失败')),
    )
  }
}

interface AfterPurchase {
  // the lists a purchase changes (download counts, the published list's income)
  lists: () => Promise<unknown>
  // the detail shown of the material
  detail: (key: string) => Promise<void>
}

export function useDownload(after: AfterPurchase) {
  const downloading = ref(false)
  // openings still to come end with the page
  const pendingOpenings: (() => void)[] = []

  function openFiles(addresses: string[], material: SquareMaterial): void {
    if (!addresses.length) {
      ElMessage.warning('暂无可下载文件')
      return
    }
    if (addresses.length > 1) ElMessage.success(`已开始下载 ${addresses.length} 个文件`)
    pendingOpenings.push(openStaggered(addresses, fileOpener(material, addresses.length)))
  }

  async function download(material: SquareMaterial): Promise<void> {
    if (!isLoggedIn()) {
      ElMessage.warning('请先登录后下载')
      return
    }
    if (downloading.value) return
    if (!detailAction(material).request) {
      openFiles(downloadAddresses(null, material), material)
      return
    }
    downloading.value = true
    try {
      const answer = await materialsApi.download(material.materialKey)
      const result = isRecord(answer) ? answer : {}
      if (result.charged === true) ElMessage.success(`已扣费 ¥${formatYuan(result.amount)}，开始下载`)
      else if (result.alreadyOwned === true) ElMessage.info('您已购买，免费重复下载')
      openFiles(downloadAddresses(result, material), material)
      void Promise.all([after.lists(), syncQuota(), refreshMemberData().catch(() => null)])
      await after.detail(material.materialKey)
    } catch (error) {
      ElMessage.error(errorMessage(error, '下载失败'))
    } finally {
      downloading.value = false
    }
  }

  onBeforeUnmount(() => {
    for (const cancel of pendingOpenings.splice(0)) cancel()
  })

  return { downloading, download }
}
