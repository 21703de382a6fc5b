// The image form: fitted to the chosen model, checked before sending, turned
// into the request, filled from a history record and reset for the next task.
import { reactive, watch, type ComputedRef } from 'vue'
import { memberToken } from '@/core/session'
import { writeStored } from '@/core/storage'
import type { ImageHistoryRecord } from '../history'
import { MODEL_KEYS, type ModelSelector } from '../tasks'
import {
  check4k,
  fitImageForm,
  initialImageForm,
  orientationOfSize,
  orientationToSend,
  type ImageCapabilities,
  type ImageForm,
} from './imageOptions'
import type { ImageReferences } from './useImageReferences'

export function useImageForm(selector: ModelSelector, caps: ComputedRef<ImageCapabilities>, refs: ImageReferences) {
  const form = reactive<ImageForm>(initialImageForm())

  function fitForm(): void {
    Object.assign(form, fitImageForm({ ...form }, caps.value))
    if (!caps.value.supportsImage2Image) refs.references.value = []
  }

  watch([() => selector.selectedModelId.value, caps], fitForm, { immediate: true })
  // this page also stores an emptied choice
  watch(
    () => selector.selectedModelId.value,
    (id) => writeStored(MODEL_KEYS.image, id),
  )
  watch(
    () => form.size,
    (size) => {
      const implied = orientationOfSize(size)
      if (implied && caps.value.orientations.includes(implied)) form.orientation = implied
    },
  )

  // What stops the form from being sent; '' when nothing does.
  function formProblem(): string {
    if (!memberToken()) return '请先登录后使用图片生成'
    if (!selector.modelReady.value) return '请选择渠道'
    if (form.mode === 'image2image' && !refs.references.value.length) return '图生图请至少上传一张参考图'
    if (form.mode === 'image2image' && !refs.rightsConfirmed.value) return '请先确认参考图拥有合法授权'
    return check4k(form, caps.value)
  }

  function requestBody(imageUrls: string[]): Record<string, unknown> {
    const c = caps.value
    const body: Record<string, unknown> = {
      modelId: selector.selectedModelId.value,
      mode: form.mode,
      prompt: form.prompt.trim(),
      size: form.size,
      resolution: form.resolution.toLowerCase(),
      output_compression: form.outputCompression,
      n: form.count,
      image_urls: imageUrls,
    }
    if (c.qualities.length) body.quality = form.quality
    if (c.outputFormats.length) body.output_format = form.outputFormat
    const orientation = orientationToSend(form, c)
    if (orientation) body.orientation = orientation
    if (c.googleSearch) body.google_search = form.googleSearch
    if (c.googleImageSearch) body.google_image_search = form.googleImageSearch
    return body
  }

  function fillFrom(record: ImageHistoryRecord): void {
    Object.assign(form, {
      mode: record.mode || 'text2image',
      prompt: record.prompt,
      size: record.size || '9:16',
      resolution: record.resolution || '1k',
      quality: record.quality || 'low',
      outputFormat: record.outputFormat || 'png',
      count: record.count || record.images.length || 1,
    })
  }

  function resetForm(): void {
    Object.assign(form, { prompt: '', mode: 'text2image', size: '9:16' })
    refs.references.value = []
    refs.rightsConfirmed.value = false
    fitForm()
  }

  return { form, fitForm, formProblem, requestBody, fillFrom, resetForm }
}
