// The share texts of the page: all of the member's square works (by invite
// code), one material, one published work.
import { computed, reactive } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { memberSession } from '@/core/session'
import { creatorShareText, materialShareText } from '@/core/overlays/share'
import { detailTitle } from '../detail'
import type { SquareMaterial } from '../square'
import type { WorkItem } from '../works'

export function useShareTexts() {
  const share = reactive({ open: false, text: '', hint: '' })
  const inviteCode = computed(() => {
    const code = memberSession.value?.profile?.inviteCode
    return typeof code === 'string' || typeof code === 'number' ? String(code) : ''
  })
  const canShareAll = computed(() => !!memberSession.value?.token && inviteCode.value !== '')

  function show(build: () => string, hint: string): void {
    try {
      share.text = build()
    } catch (error) {
      ElMessage.error((error instanceof Error && error.message) || '生成口令失败')
      return
    }
    share.hint = hint
    share.open = true
  }

  function shareAll(): void {
    const code = inviteCode.value.trim()
    if (!code) {
      ElMessage.warning('暂无邀请码，请稍后在设置中查看')
      return
    }
    show(() => creatorShareText(code), '分享您的全部素材广场作品，好友复制口令后打开 QEL AI 即可浏览。')
  }

  function shareMaterial(material: SquareMaterial): void {
    const title = detailTitle(material.title, material.sourceType ?? '')
    show(() => materialShareText(material.materialKey), `分享作品「${title}」给好友。`)
  }

  function shareWork(work: WorkItem): void {
    const key = work.publishedMaterialKey
    if (!key) {
      ElMessage.warning('该作品尚未发布')
      return
    }
    show(() => materialShareText(key), `分享作品「${work.title}」给好友。`)
  }

  return { share, canShareAll, shareAll, shareMaterial, shareWork }
}
