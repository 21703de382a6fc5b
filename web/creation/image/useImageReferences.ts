// The reference images of an image-to-image run: screened when chosen, shown
// from data addresses, each uploaded once.
import { ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { readAsDataUrl } from '@/core/dataUrl'
import { uploadImageReference } from '../tasks'
import { screenReferenceFiles } from './references'

export interface ReferenceImage {
  name: string
  preview: string
  file: File
  uploadedUrl?: string
}

export function useImageReferences(limit: () => number) {
  const references = ref<ReferenceImage[]>([])
  const rightsConfirmed = ref(false)

  async function addReferences(files: File[]): Promise<void> {
    const { files: accepted, warnings } = screenReferenceFiles(files, limit())
    for (const warning of warnings) ElMessage.warning(warning)
    let added: ReferenceImage[]
    try {
      added = await Promise.all(accepted.map(async (file) => ({ name: file.name, preview: await readAsDataUrl(file), file })))
    } catch {
      ElMessage.error('参考图读取失败')
      return
    }
    references.value = [...references.value, ...added].slice(0, limit())
  }

  function removeReference(index: number): void {
    references.value = references.value.filter((_, i) => i !== index)
  }

  // The addresses in order; uploaded tells how many are done.
  async function uploadReferences(uploaded: (done: number, total: number) => void): Promise<string[]> {
    const list = references.value
    for (let i = 0; i < list.length; i++) {
      if (!list[i].uploadedUrl) {
        const url = await uploadImageReference(list[i].file)
        if (!url) throw new Error('参考图上传失败：未返回图片 URL')
        list[i].uploadedUrl = url
      }
      uploaded(i + 1, list.length)
    }
    return list.map((r) => r.uploadedUrl!)
  }

  return { references, rightsConfirmed, addReferences, removeReference, uploadReferences }
}

export type ImageReferences = ReturnType<typeof useImageReferences>
