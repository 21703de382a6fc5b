// The video form: fitted to the chosen model, with its reference image and
// video, turned into the request and filled from a history record.
import { computed, reactive } from 'vue'
import type { VideoHistoryRecord } from '../history'
import { followVideoModel, useReference, videoCapabilities, type VideoMode } from '../shared'
import { uploadVideoImageReference, uploadVideoReference, type ModelSelector } from '../tasks'

export interface VideoForm {
  mode: VideoMode
  prompt: string
  negativePrompt: string
  resolution: string
  aspectRatio: string
  duration: string
  seed: string
}

export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/jpg', 'image/webp']
export const VIDEO_TYPES = ['video/mp4', 'video/webm', 'video/quicktime']

export function useVideoForm(selector: ModelSelector) {
  const form = reactive<VideoForm>({
    mode: 'text2video',
    prompt: '',
    negativePrompt: '',
    resolution: '720p',
    aspectRatio: '16:9',
    duration: '8',
    seed: '',
  })
  const caps = computed(() => videoCapabilities(selector.selectedModel.value?.videoCapabilities))
  const image = useReference(IMAGE_TYPES, '仅支持 JPG / PNG / WEBP 参考图')
  const video = useReference(VIDEO_TYPES, '仅支持 MP4 / WEBM / MOV 参考视频')

  const fitForm = followVideoModel(selector, caps, form, (left) => {
    if (left === 'image2video') image.clear()
    if (left === 'video2video') video.clear()
  })

  // The mode's reference, uploaded; '' for the other one.
  async function uploadReferences(): Promise<{ imageUrl: string; videoRef: string }> {
    const imageUrl =
      form.mode === 'image2video'
        ? await image.upload((file) => uploadVideoImageReference(file, selector.selectedModelId.value), '参考图上传失败')
        : ''
    const videoRef = form.mode === 'video2video' ? await video.upload(uploadVideoReference, '参考视频上传失败') : ''
    return { imageUrl, videoRef }
  }

  function requestBody({ imageUrl, videoRef }: { imageUrl: string; videoRef: string }): Record<string, unknown> {
    return {
      prompt: form.prompt.trim(),
      modelId: selector.selectedModelId.value,
      mode: form.mode,
      negativePrompt: form.negativePrompt,
      resolution: form.resolution,
      aspectRatio: form.aspectRatio,
      duration: form.duration,
      seed: form.seed,
      n: 1,
      ...(imageUrl ? { image_urls: [imageUrl] } : {}),
      ...(videoRef ? { video_urls: [videoRef] } : {}),
    }
  }

  // The record's parameters, and its model while the catalogue still offers it.
  function fillFrom(record: VideoHistoryRecord): void {
    Object.assign(form, {
      mode: record.mode,
      prompt: record.prompt,
      negativePrompt: record.negativePrompt || '',
      resolution: record.resolution,
      aspectRatio: record.aspectRatio,
      duration: record.duration,
      seed: record.seed || '',
    })
    if (record.modelId && selector.filtered.value.some((m) => m.id === record.modelId)) selector.setModelId(record.modelId)
  }

  return { form, caps, image, video, fitForm, uploadReferences, requestBody, fillFrom }
}
