// Publishing a work to the square and taking it down again, with the materials
// configuration (topics, default prices) the publish form offers.
import { ref, shallowRef } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { ElMessageBox } from 'element-plus/es/components/message-box/index.mjs'
import 'element-plus/es/components/message-box/style/css'
import { errorMessage } from '@/core/platform'
import { isLoggedIn } from '@/core/session'
import { materialsApi } from '../api'
import { defaultConfig, localVideoOf, publishBody, publishImages, readConfig, withPlatformCopy, type PublishForm } from '../publish'
import type { WorkItem } from '../works'

// `changed`: re-reads what a publication changes (the published list, the square).
export function usePublishing(changed: () => Promise<void>) {
  const config = shallowRef(defaultConfig())
  const target = shallowRef<WorkItem | null>(null)
  const open = ref(false)
  const publishing = ref(false)
  const unpublishingKey = ref('')

  async function loadConfig(): Promise<void> {
    try {
      config.value = readConfig(await materialsApi.config())
    } catch {
      config.value = defaultConfig()
    }
  }

  function start(work: WorkItem): void {
    if (!isLoggedIn()) {
      ElMessage.warning('请先登录后发布素材')
      return
    }
    target.value = work
    open.value = true
  }

  async function publish(form: PublishForm): Promise<void> {
    const work = target.value
    if (!work || publishing.value) return
    if (!form.title.trim()) {
      ElMessage.warning('请填写标题')
      return
    }
    const images = work.mediaType === 'image' ? publishImages(work) : []
    if (images.length) ElMessage.info(images.length > 1 ? `正在为 ${images.length} 张图片生成水印并上传…` : '正在生成水印并上传…')
    else if (localVideoOf(work)) ElMessage.info('正在上传本地视频…')
    publishing.value = true
    try {
      await materialsApi.publish(publishBody(await withPlatformCopy(work), form))
      ElMessage.success(images.length > 1 ? `已发布 ${images.length} 张图片到素材广场` : '已发布到素材广场')
      open.value = false
      await changed()
    } catch (error) {
      ElMessage.error(errorMessage(error, '发布失败'))
    } finally {
      publishing.value = false
    }
  }

  async function unpublish(work: WorkItem): Promise<void> {
    if (!isLoggedIn()) {
      ElMessage.warning('请先登录后操作')
      return
    }
    const key = work.publishedMaterialKey
    if (!key || unpublishingKey.value) return
    try {
      await ElMessageBox.confirm('下架后该作品将从素材广场移除，已购买用户仍可下载。确认下架？', '下架发布', {
        type: 'warning',
        confirmButtonText: '确认下架',
        cancelButtonText: '取消',
      })
    } catch {
      return
    }
    unpublishingKey.value = key
    try {
      await materialsApi.unpublish(key)
      ElMessage.success('已从素材广场下架')
      await changed()
    } catch (error) {
      ElMessage.error(errorMessage(error, '下架失败'))
    } finally {
      unpublishingKey.value = ''
    }
  }

  return { config, loadConfig, target, open, publishing, start, publish, unpublishingKey, unpublish }
}
