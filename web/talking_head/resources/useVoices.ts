// The voices of the live-agent: the list, the one preview player, and a new
// voice recorded from the microphone and registered with the service. Timers,
// the player and the microphone end with the page.
import { onBeforeUnmount, ref } from 'vue'
import { ElMessage } from 'element-plus/es/components/message/index.mjs'
import 'element-plus/es/components/message/style/css'
import { isRecord } from '@/core/record'
import * as agent from '../live_agent/api'

export interface Voice {
  name: string
  id: string
  demoUrl: string
}

export const RECORDING_TYPE = 'audio/webm;codecs=opus'
export const REGISTER_PATH = '/api/live-agent/voice/register'

// Some web views record no WebM (WebKitGTK makes MP4): they record in their own
// format rather than not at all; the service reads any audio container.
function recorderOptions(): MediaRecorderOptions | undefined {
  const probe = MediaRecorder.isTypeSupported as ((type: string) => boolean) | undefined
  return typeof probe !== 'function' || probe(RECORDING_TYPE) ? { mimeType: RECORDING_TYPE } : undefined
}

// The file a recording is sent as, from the type its recorder reported.
export function recordingFile(recordedType: string): { name: string; type: string } {
  const type = recordedType.split(';')[0].trim().toLowerCase()
  if (!type || type === 'audio/webm' || type === 'video/webm') return { name: 'recording.webm', type: 'audio/webm' }
  const extension = { 'audio/mp4': 'm4a', 'video/mp4': 'm4a', 'audio/ogg': 'ogg', 'audio/wav': 'wav' }[type] ?? 'audio'
  return { name: `recording.${extension}`, type: type.startsWith('video/') ? 'audio/' + type.slice(6) : type }
}

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '')

function asVoices(answer: unknown): Voice[] | null {
  if (!Array.isArray(answer)) return null
  return answer.filter(isRecord).map((v) => ({ name: text(v.name), id: text(v.id), demoUrl: text(v.demoUrl) }))
}

export function useVoices() {
  const voices = ref<Voice[]>([])
  const loading = ref(false)

  async function load(): Promise<void> {
    loading.value = true
    try {
      const list = asVoices(await agent.listVoices())
      if (list) voices.value = list
    } catch {
      // the list stays as it was
    } finally {
      loading.value = false
    }
  }

  // Preview
  const playing = ref(false)
  const playingName = ref('')
  let audio: HTMLAudioElement | null = null

  function stopAudio(): void {
    if (audio) {
      audio.onended = audio.onerror = null
      audio.pause()
      audio = null
    }
    playing.value = false
    playingName.value = ''
  }

  function playFailed(): void {
    stopAudio()
    ElMessage.error('试听播放失败')
  }

  function startAudio(url: string): void {
    stopAudio()
    const player = new Audio(url)
    audio = player
    player.onended = () => audio === player && stopAudio()
    player.onerror = () => audio === player && playFailed()
    player.play().catch(() => audio === player && playFailed())
  }

  function preview(voice: Voice): void {
    if (!voice.name) return
    stopAudio()
    if (!voice.demoUrl) return void ElMessage.warning('暂无试听音频')
    startAudio(voice.demoUrl)
    playing.value = true
    playingName.value = voice.name
  }

  // Recording
  const newName = ref('')
  const recording = ref(false)
  const recordState = ref<'' | 'ready'>('')
  const seconds = ref(0)
  const saving = ref(false)
  let chunks: Blob[] = []
  let chunksUrl = ''
  let chunksType = ''
  let alive = true
  let recorder: MediaRecorder | null = null
  let stream: MediaStream | null = null
  let counter: ReturnType<typeof setInterval> | undefined

  function setChunks(next: Blob[]): void {
    if (chunksUrl) URL.revokeObjectURL(chunksUrl)
    chunksUrl = ''
    chunks = next
  }

  function release(): void {
    stream?.getTracks().forEach((track) => track.stop())
    stream = null
  }

  function stopCounter(): void {
    clearInterval(counter)
    counter = undefined
  }

  async function startRecording(): Promise<void> {
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true })
      if (!alive) return release()
      const started = new MediaRecorder(stream, recorderOptions())
      const taken: Blob[] = []
      started.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) taken.push(event.data)
      }
      started.onstop = () => {
        if (recorder !== started) return
        setChunks(taken)
        chunksType = started.mimeType || ''
        recorder = null
        recordState.value = 'ready'
        release()
      }
      started.start()
      recorder = started
      recording.value = true
      seconds.value = 0
      counter = setInterval(() => seconds.value++, 1000)
    } catch {
      release()
      recorder = null
      ElMessage.error('录音启动失败，请检查麦克风权限')
    }
  }

  function stopRecording(): void {
    try {
      recorder?.stop()
    } catch {
      // a recorder that already ended
    }
    recording.value = false
    stopCounter()
  }

  function toggleRecording(): void {
    if (recording.value) stopRecording()
    else void startRecording()
  }

  function playRecording(): void {
    if (!chunks.length) return
    chunksUrl ||= URL.createObjectURL(new Blob(chunks, { type: recordingFile(chunksType).type }))
    startAudio(chunksUrl)
  }

  async function save(): Promise<void> {
    saving.value = true
    try {
      const { name, type } = recordingFile(chunksType)
      const file = new File(chunks, name, { type })
      await agent.uploadForm(REGISTER_PATH, file, 'audio', { name: newName.value.trim() })
      ElMessage.success('新音色注册成功')
      newName.value = ''
      recordState.value = ''
      setChunks([])
      await load()
    } catch {
      ElMessage.error('音色注册失败')
    } finally {
      saving.value = false
    }
  }

  onBeforeUnmount(() => {
    alive = false
    stopAudio()
    stopCounter()
    const ending = recorder
    recorder = null
    try {
      ending?.stop()
    } catch {
      // already ended
    }
    release()
    setChunks([])
  })

  return {
    voices,
    loading,
    load,
    playing,
    playingName,
    preview,
    stopAudio,
    newName,
    recording,
    recordState,
    seconds,
    saving,
    toggleRecording,
    playRecording,
    save,
  }
}
