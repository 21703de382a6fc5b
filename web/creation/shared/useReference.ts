// One reference file of a generation form: checked by type, previewed from a
// local address (released when replaced, removed or left), uploaded once.
import { onBeforeUnmount, ref, shallowRef } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'

export function acceptsType(file: { type: string }, types: string[]): boolean {
  return types.includes(file.type.toLowerCase())
}

export function useReference(types: string[], typeWarning: string) {
  const file = shallowRef<File | null>(null)
  const name = ref('')
  const preview = ref('')
  let uploadedUrl = ''

  function clear(): void {
    if (preview.value) URL.revokeObjectURL(preview.value)
    file.value = null
    name.value = ''
    preview.value = ''
    uploadedUrl = ''
  }

  // false when the file is refused
  function choose(chosen: File | undefined): boolean {
    if (!chosen) return false
    if (types.length && !acceptsType(chosen, types)) {
      ElMessage.warning(typeWarning)
      return false
    }
    clear()
    file.value = chosen
    name.value = chosen.name
    preview.value = URL.createObjectURL(chosen)
    return true
  }

  // The uploaded address, reused once known.
  async function upload(send: (file: File) => Promise<string>, failText: string): Promise<string> {
    if (!file.value) return ''
    if (uploadedUrl) return uploadedUrl
    const chosen = file.value
    const url = await send(chosen)
    if (!url) throw new Error(failText)
    if (file.value === chosen) uploadedUrl = url
    return url
  }

  onBeforeUnmount(clear)

  return { file, name, preview, choose, clear, upload }
}

export type Reference = ReturnType<typeof useReference>
